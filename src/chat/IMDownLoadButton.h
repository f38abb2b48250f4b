#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseError.h"
#include "FileTransferTask.h"

#include <QPushButton>
#include <QStringList>

class DirsAndFilesTransferDown;
class FileRevisionModel;
class IMOpenDirButton;
class IMProgressBar;

// "另存为" of an attachment card: downloads the file or folder into a folder the user chooses;
// during a folder's download its text is "取消", which stops the whole folder.
class IMDownLoadButton : public QPushButton
{
    Q_OBJECT
public:
    IMDownLoadButton(const QStringList &info, IMProgressBar *progressBar, IMOpenDirButton *openDirButton,
                     QWidget *parent = nullptr);
    ~IMDownLoadButton() override;

signals:
    void fileDownloadFailed(const FileTransferTask &task);

protected slots:
    void downLoadItem();
    void fileDownloadFinished(const FileTransferTask &task);
    void fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void anyFailed(const HTTPErrorSP &error);
    void createDirFinished(const QString &text);

private:
    void cancelFolderDownload();
    // Downloads the attachment into dir, the folder the user chose.
    void startDownload(const QString &dir);
    DirsAndFilesTransferDown *dirsDownloader();

    QString _downloadDir;
    QStringList _info;
    DirsAndFilesTransferDown *_dirsDownloader = nullptr; // child
    FileRevisionModel *_revisionModel = nullptr;        // child
    IMProgressBar *_progressBar = nullptr;
    IMOpenDirButton *_openDirButton = nullptr;
};
