#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseError.h"
#include "FileTransferTask.h"
#include "SelectedItem.h"

#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class DirsAndFilesTransferDown;
class FileRevisionModel;
class GetFileThumb;

// The icon or the name of an attachment card: a click previews a file (or asks to download one
// that cannot be previewed, or opens its earlier download) and browses a folder. The icon of a
// picture shows its thumbnail.
class IMPreviewButton : public QPushButton
{
    Q_OBJECT
public:
    IMPreviewButton(bool enabled, const QStringList &info, const bool &isFile, const bool &noThumbnail,
                    QWidget *parent = nullptr);
    ~IMPreviewButton() override;

    // The attachment's map as the message carries it (a folder's browser reads it).
    void setAttachmentMap(QVariantMap attachment);
    // The thumbnail download under way; it deletes itself once it has answered.
    QPointer<GetFileThumb> thumbFetcher() const { return _thumbFetcher; }

signals:
    void fileDownloadFailed(const FileTransferTask &task);
    // file id, name, size of the newest version, whether the chat has no circle
    void previewFileFromBtn(const QString &fileId, const QString &name, qint64 size, bool noCircle);

protected slots:
    void previewFile();
    void fileDownloadFinished(const FileTransferTask &task);
    void previewFolder();
    void updateFileThumb(const tag_SELECTEDITEM &item);
    void previewFileFromViewChat(const QString &fileId, const QString &name, qint64 size, bool noCircle);
    void fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);

private:
    QString extension() const;
    void loadVersions();

    QString _downloadDir;
    QStringList _info;
    QVariantMap _attachmentMap;
    std::unique_ptr<DirsAndFilesTransferDown> _dirsDownloader;
    FileRevisionModel *_revisionModel = nullptr;
    QPointer<GetFileThumb> _thumbFetcher;
};
