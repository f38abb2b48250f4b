#include "IMPreviewButton.h"

#include "DirsAndFilesTransferDown.h"
#include "FileRevisionModel.h"
#include "GetFileThumb.h"

IMPreviewButton::IMPreviewButton(bool, const QStringList &info, const bool &, const bool &, QWidget *parent)
    : QPushButton(parent), _info(info)
{
}
IMPreviewButton::~IMPreviewButton() = default;
void IMPreviewButton::setAttachmentMap(QVariantMap attachment) { _attachmentMap = std::move(attachment); }
void IMPreviewButton::previewFile() {}
void IMPreviewButton::fileDownloadFinished(const FileTransferTask &) {}
void IMPreviewButton::previewFolder() {}
void IMPreviewButton::updateFileThumb(const tag_SELECTEDITEM &) {}
void IMPreviewButton::previewFileFromViewChat(const QString &, const QString &, qint64, bool) {}
void IMPreviewButton::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP) {}
void IMPreviewButton::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP) {}
QString IMPreviewButton::extension() const { return {}; }
void IMPreviewButton::loadVersions() {}
