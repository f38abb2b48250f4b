/*
 * Downloads one chat attachment into a folder the user picks, and cancels a folder download on a
 * second click. startDownload connects this button, the progress bar and the open-folder button to
 * the transfer queue before it requests anything, so no early report is missed. A folder is then
 * handed straight to the downloader, while a single file first waits for its version list, which
 * supplies the size. Results come back through the queue's downloadFinish, which also reports
 * other transfers, so each one is matched against the attachment.
 */
#include "IMDownLoadButton.h"

#include "ChatAttachmentInfo.h"
#include "DetachedAttachmentDownload.h"
#include "DirsAndFilesTransferDown.h"
#include "FileTransferTaskQueue.h"
#include "FolderChooser.h"
#include "IMOpenDirButton.h"
#include "IMProgressBar.h"
#include "RichTextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QToolTip>

namespace {

// The button's text is also its state: downLoadItem compares it with kCancelText to choose between
// cancelling and downloading. Set the text through these two constants only.
const QString kSaveAsText = QStringLiteral("另存为");
const QString kCancelText = QStringLiteral("取消");

} // namespace

IMDownLoadButton::IMDownLoadButton(const QStringList &info, IMProgressBar *progressBar, IMOpenDirButton *openDirButton,
                                   QWidget *parent)
    : QPushButton(parent)
    , _info(info)
    , _progressBar(progressBar)
    , _openDirButton(openDirButton)
{
    gAppSetAttachmentInfo(this, _info);
    connect(this, &QPushButton::clicked, this, &IMDownLoadButton::downLoadItem);
}

IMDownLoadButton::~IMDownLoadButton() = default;

// Created at first use and kept, so its signals are connected once. cancelFolderDownload reads the
// member directly instead, to avoid creating a downloader merely to stop it.
DirsAndFilesTransferDown *IMDownLoadButton::dirsDownloader()
{
    if (!_dirsDownloader) {
        _dirsDownloader = new DirsAndFilesTransferDown(true, this);
        connect(_dirsDownloader, &DirsAndFilesTransferDown::createDirFinished, this, &IMDownLoadButton::createDirFinished);
        connect(_dirsDownloader, &DirsAndFilesTransferDown::anyFailed, this, &IMDownLoadButton::anyFailed);
    }
    return _dirsDownloader;
}

void IMDownLoadButton::cancelFolderDownload()
{
    setEnabled(false);
    // The folder's tree may still be on its way: nothing more of it goes to the queue. Then
    // every file of the folder the queue holds is cancelled, also those not reported yet.
    if (_dirsDownloader)
        _dirsDownloader->stop();
    if (FileTransferTaskQueue *queue = gAppChatTransferQueue("cancelling the folder's download")) {
        const QString folderId = _info.value(FieldId);
        const QString messageId = _info.value(FieldMessageId);
        // The message id is compared as well as the folder id, so the same folder downloading from
        // another message goes on. The lambda holds copies of both ids.
        queue->cancelTasks([folderId, messageId](const FileTransferTask &task) {
            return task.type == FileTransferTask::Download && task.sessionid == messageId
                && gAppFolderOfTask(task) == folderId;
        });
        // An empty rid means the bar has not been given a task yet. Otherwise its last task is
        // sent out again as cancelled, through the queue's own signal, so whatever follows
        // stateChanged hears of it.
        if (_progressBar && !_progressBar->task().rid.isEmpty()) {
            FileTransferTask task = _progressBar->task();
            task.state = FileTransferTask::Cancelled;
            emit queue->stateChanged(task);
        }
    }
    setText(kSaveAsText);
    setEnabled(true);
}

void IMDownLoadButton::downLoadItem()
{
    if (text() == kCancelText) {
        cancelFolderDownload();
        return;
    }
    // Signed out: nothing to download with, so nothing is asked either.
    if (!gAppChatTransferQueue("the attachment's download"))
        return;
    // A page that arrives while the chooser is open rebuilds the rows and deletes this card:
    // the chosen folder still gets the download, from the descriptor copied here.
    const QStringList info = _info;
    // The chooser can outlast this button, so no member may be touched after it returns until
    // alive has been checked.
    const QPointer<IMDownLoadButton> alive(this);
    const QString folder = browseForFolder(QStringLiteral("请选择下载文件存放目录: "), window(), true);
    if (folder.isNull())
        return;
    if (!alive) {
        DetachedAttachmentDownload::start(info, QDir::toNativeSeparators(folder));
        return;
    }
    startDownload(QDir::toNativeSeparators(folder));
}

void IMDownLoadButton::startDownload(const QString &dir)
{
    // The session may have ended while the folder was chosen.
    FileTransferTaskQueue *queue = gAppChatTransferQueue("the attachment's download");
    if (!queue)
        return;
    _downloadDir = dir;
    // Each start connects again; one finished download is still handled once.
    connect(queue, &FileTransferTaskQueue::downloadFinish, this, &IMDownLoadButton::fileDownloadFinished,
            Qt::UniqueConnection);
    if (_progressBar)
        connect(queue, &FileTransferTaskQueue::stateChanged, _progressBar, &IMProgressBar::fileTransferring,
                Qt::UniqueConnection);
    if (_openDirButton) {
        _openDirButton->setDownloadDir(_downloadDir);
        _openDirButton->watchDownloads(queue);
    }
    // A missing or non-numeric field converts to 0 and counts as a file. The text turns to cancel
    // only when the folder download reports that it started; a single file never gets the cancel
    // text.
    if (_info.value(FieldIsFolder).toUInt() != 0) {
        if (gAppDownloadAttachmentFolder(*dirsDownloader(), _info, _downloadDir))
            setText(kCancelText);
        return;
    }
    gAppLoadAttachmentVersions(_revisionModel, _info, this, &IMDownLoadButton::fileRevisionModelDidFinishLoad,
                               &IMDownLoadButton::fileRevisionModelDidFailLoad);
}

void IMDownLoadButton::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    Q_UNUSED(model)
    const NewestVersion newest = gAppNewestVersion(*_revisionModel);
    // Single files go through the same downloader as folders, so its anyFailed signal covers both.
    gAppDownloadAttachmentFile(*dirsDownloader(), _info, newest.size, _downloadDir);
}

// Nothing has been queued at this point, so there is no real task to report; listeners get one
// with only error_desc filled in and must not count on its other fields.
void IMDownLoadButton::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error)
{
    Q_UNUSED(model)
    Q_UNUSED(error)
    FileTransferTask task;
    task.error_desc = QStringLiteral("获取文件版本失败");
    emit fileDownloadFailed(task);
}

// Uploads and tasks of other attachments are dropped first. A cancelled task passes that test but
// matches neither branch, so it brings no tip and no failure signal.
void IMDownLoadButton::fileDownloadFinished(const FileTransferTask &task)
{
    if (task.type == FileTransferTask::Upload || !gAppTaskBelongsToAttachment(task, _info))
        return;
    const QString name = QFileInfo(task.path).fileName();
    if (task.state == FileTransferTask::Done) {
        gAppRecordAttachmentDownload(this, _info, task);
        setText(kSaveAsText);
        QToolTip::showText(mapToGlobal(QPoint(0, 0)),
                           gAppToolTipFromPlainText(QStringLiteral("\"%1\"下载成功").arg(name)), this);
    } else if (task.state == FileTransferTask::Failed) {
        emit fileDownloadFailed(task);
        QToolTip::showText(mapToGlobal(QPoint(0, 0)),
                           gAppToolTipFromPlainText(QStringLiteral("\"%1\"下载失败").arg(name)), this);
    }
}

void IMDownLoadButton::anyFailed(const HTTPErrorSP &error)
{
    FileTransferTask task;
    // A null error still counts as a failure, reported with an empty description.
    task.error_desc = error ? error->message() : QString();
    emit fileDownloadFailed(task);
}

void IMDownLoadButton::createDirFinished(const QString &text)
{
    Q_UNUSED(text)
}
