#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseError.h"
#include "FileTransferTask.h"

#include <QPushButton>
#include <QStringList>

class FileRevisionModel;
class IMProgressBar;
class QLabel;

// "更新文件" of an attachment card: uploads a local file of the same name as the attachment's
// new version; during the upload its text is "取消更新". Its dynamic property "updateInfo"
// (QStringList: the sender's user id, the attachment's "file_version", its
// "folder_remote_id") is set by the view.
class IMUpdateButton : public QPushButton
{
    Q_OBJECT
public:
    IMUpdateButton(const QStringList &info, QLabel *sizeLabel, IMProgressBar *progressBar, QWidget *parent = nullptr);
    ~IMUpdateButton() override;

signals:
    // Empty on success, else the failure text.
    void updateToCloudDiskReturnSignal(const QString &error = QString());

protected slots:
    void updateToCloudDisk();
    void fileUploadFinished(const FileTransferTask &task);
    void fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);

private:
    void cancelUpload();

    QString _localFile;
    QStringList _info;
    FileRevisionModel *_revisionModel = nullptr; // child
    QLabel *_sizeLabel = nullptr;
    IMProgressBar *_progressBar = nullptr;
};
