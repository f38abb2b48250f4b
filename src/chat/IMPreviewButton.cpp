/*
 * Turns a click on an attachment card into a preview, an opened local copy, a download or a folder
 * browser. previewFile sorts the file cases; a preview and a download both load the attachment's
 * versions first and meet again in fileRevisionModelDidFinishLoad, which picks the branch by
 * extension once more. Message boxes, choosers and the folder browser run nested event loops in
 * which the button can be deleted, so code after them may touch members only once a QPointer has
 * shown that it still lives.
 */
#include "IMPreviewButton.h"

#include "BaseMessageBox.h"
#include "ChatAttachmentInfo.h"
#include "ChatFolderBrowser.h"
#include "DesktopOpener.h"
#include "DetachedAttachmentDownload.h"
#include "DirsAndFilesTransferDown.h"
#include "FileTransferTaskQueue.h"
#include "FolderChooser.h"
#include "GetFileThumb.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

bool isImageType(const QString &ext)
{
    // Compared exactly as written, so "jpg" matches and "JPG" does not; a caller that wants to
    // ignore case must pass lower case.
    static const QStringList images = QStringLiteral("jpg/png/bmp/ioc/jpeg/gif").split(QLatin1Char('/'));
    return images.contains(ext);
}

bool isPreviewable(const QString &lowerExt)
{
    // These entries are matched case-sensitively too, which is why previewFile and the finish slot
    // lower the extension first.
    static const QStringList documents =
        QStringLiteral("xls/xlsb/xlsm/xlsx/pot/potm/potx/pps/ppsm/ppsx/ppt/pptm/pptx/doc/docm/docx/dot/dotm/dotx/"
                       "txt/log/java/jsp")
            .split(QLatin1Char('/'));
    return isImageType(lowerExt) || documents.contains(lowerExt);
}

} // namespace

IMPreviewButton::IMPreviewButton(bool enabled, const QStringList &info, const bool &isFile, const bool &noThumbnail,
                                 QWidget *parent)
    : QPushButton(parent)
    , _info(info)
{
    gAppSetAttachmentInfo(this, _info);
    // A folder card ends here: it connects the folder browser if enabled and requests no
    // thumbnail.
    if (!isFile) {
        if (enabled)
            connect(this, &QPushButton::clicked, this, &IMPreviewButton::previewFolder);
        return;
    }
    if (enabled)
        connect(this, &QPushButton::clicked, this, &IMPreviewButton::previewFile);
    // The thumbnail's test is case-sensitive, unlike the preview's.
    if (!noThumbnail && isImageType(extension())) {
        tag_SELECTEDITEM item;
        item.id = _info.value(FieldId);
        _thumbFetcher = new GetFileThumb(item);
        connect(_thumbFetcher.data(), &GetFileThumb::downloadFinished, this, &IMPreviewButton::updateFileThumb);
        _thumbFetcher->requestThumb(_info.value(FieldCircleId));
    }
}

// The thumbnail fetcher deletes itself once it has answered; it is never deleted here.
IMPreviewButton::~IMPreviewButton() = default;

void IMPreviewButton::setAttachmentMap(QVariantMap attachment)
{
    _attachmentMap = std::move(attachment);
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", while "README" and "notes." give an
// empty string, which is in neither list and so leads to the open or download path.
QString IMPreviewButton::extension() const
{
    const QString name = _info.value(FieldName);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

void IMPreviewButton::loadVersions()
{
    gAppLoadAttachmentVersions(_revisionModel, _info, this, &IMPreviewButton::fileRevisionModelDidFinishLoad,
                               &IMPreviewButton::fileRevisionModelDidFailLoad);
}

void IMPreviewButton::previewFile()
{
    if (isPreviewable(extension().toLower())) {
        loadVersions();
        return;
    }
    // An earlier download is used only while its file still exists; otherwise the click goes on to
    // offer a new one.
    const QString localPath = _info.value(FieldLocalPath);
    if (!localPath.isEmpty() && QFileInfo(localPath).isFile()) {
        // A program or script is opened only once the user agreed.
        DesktopOpener::openOrChoose(localPath, window());
        return;
    }
    // Checked first, so that without a queue the user is not asked about a download that could not
    // start.
    if (!gAppChatTransferQueue("the attachment's download"))
        return;
    // A page that arrives during the question or the chooser rebuilds the rows and deletes this
    // card: the user's yes and folder still get the download, from what is copied here.
    const QStringList info = _info;
    const QPointer<IMPreviewButton> alive(this);
    const QPointer<QWidget> owner(window());
    if (BaseMessageBox::showMessage(QStringLiteral("该文件类型不支持预览，是否下载？"), QString(), QStringLiteral("确 定"),
                                    QStringLiteral("取 消"), QString(), 1)
        != 1)
        return;
    const QString folder = browseForFolder(QStringLiteral("请选择下载文件存放目录: "), owner, true);
    if (folder.isNull())
        return;
    if (!alive) {
        DetachedAttachmentDownload::start(info, QDir::toNativeSeparators(folder));
        return;
    }
    // Must be set before the versions are loaded, because fileRevisionModelDidFinishLoad reads it
    // when it starts the download.
    _downloadDir = QDir::toNativeSeparators(folder);
    loadVersions();
}

void IMPreviewButton::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    Q_UNUSED(model)
    const NewestVersion newest = gAppNewestVersion(*_revisionModel);
    // _info does not change after construction, so this test gives the same answer as the one in
    // previewFile that led to the load.
    if (isPreviewable(extension().toLower())) {
        emit previewFileFromBtn(_info.value(FieldId), _info.value(FieldName), newest.size,
                                _info.value(FieldCircleId).isEmpty());
        return;
    }
    // The user chose a folder for the download.
    FileTransferTaskQueue *queue = gAppChatTransferQueue("the attachment's download");
    if (!queue)
        return;
    // The button stays connected after a download, so without the unique flag a second one would
    // add another connection and handle each result twice.
    connect(queue, &FileTransferTaskQueue::downloadFinish, this, &IMPreviewButton::fileDownloadFinished,
            Qt::UniqueConnection);
    if (!_dirsDownloader)
        _dirsDownloader = std::make_unique<DirsAndFilesTransferDown>(true);
    gAppDownloadAttachmentFile(*_dirsDownloader, _info, newest.size, _downloadDir);
}

void IMPreviewButton::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error)
{
    Q_UNUSED(model)
    Q_UNUSED(error)
    FileTransferTask task;
    // Goes out as a failed download even when the versions were wanted for a preview; the task
    // carries nothing but this text.
    task.error_desc = QStringLiteral("获取文件版本失败");
    emit fileDownloadFailed(task);
}

void IMPreviewButton::fileDownloadFinished(const FileTransferTask &task)
{
    // The signal comes from a shared queue, so uploads and tasks of other attachments are filtered
    // out.
    if (task.type == FileTransferTask::Upload || !gAppTaskBelongsToPreview(task, _info))
        return;
    if (task.state == FileTransferTask::Done) {
        gAppRecordAttachmentDownload(this, _info, task);
    } else if (task.state == FileTransferTask::Failed) {
        emit fileDownloadFailed(task);
    }
}

void IMPreviewButton::previewFolder()
{
    // The browser stays open while pages arrive; one that rebuilds the rows deletes this card,
    // and with it the way to the chat page: a preview asked after that is dropped.
    const QPointer<IMPreviewButton> alive(this);
    const QString folderId = _info.value(FieldId);
    gAppRunChatFolderBrowser(_info, _attachmentMap,
                             [alive, folderId](const QString &fileId, const QString &name, qint64 size, bool noCircle) {
                                 if (alive)
                                     alive->previewFileFromViewChat(fileId, name, size, noCircle);
                                 else
                                     qWarning().noquote() << "the card of folder" << folderId
                                                          << "went while it was browsed: preview of" << fileId
                                                          << "dropped";
                             });
}

void IMPreviewButton::previewFileFromViewChat(const QString &fileId, const QString &name, qint64 size, bool noCircle)
{
    emit previewFileFromBtn(fileId, name, size, noCircle);
}

void IMPreviewButton::updateFileThumb(const tag_SELECTEDITEM &item)
{
    // With a null thumbnail the icon set before stays.
    if (!item.thumbnail.isNull())
        setIcon(QIcon(item.thumbnail));
}
