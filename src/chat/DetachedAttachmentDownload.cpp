/*
 * Carries on an attachment's download without its card. A file first has its versions loaded,
 * since the newest one gives the size to download, while a folder goes straight to the downloader.
 * After that the queue's signals drive it: ended task ids are collected until there are as many as
 * were handed over. Once begun, the object deletes itself at the end of its work or on a failure.
 */
#include "DetachedAttachmentDownload.h"

#include "ChatAttachmentInfo.h"
#include "DirsAndFilesTransferDown.h"
#include "FileTransferTaskQueue.h"

#include <QDebug>

bool DetachedAttachmentDownload::start(const QStringList &info, const QString &dir)
{
    FileTransferTaskQueue *queue = gAppChatTransferQueue("the download of an attachment whose card went");
    if (!queue)
        return false;
    // The queue is the parent, so a download still running is destroyed with it.
    auto *download = new DetachedAttachmentDownload(info, dir, queue);
    if (download->begin(queue))
        return true;
    // Deleting the object also undoes the connections begin() made.
    delete download;
    return false;
}

DetachedAttachmentDownload::DetachedAttachmentDownload(const QStringList &info, const QString &dir,
                                                       FileTransferTaskQueue *queue)
    : QObject(queue)
    , _info(info)
    , _dir(dir)
    , _downloader(new DirsAndFilesTransferDown(true, this))
{
}

bool DetachedAttachmentDownload::begin(FileTransferTaskQueue *queue)
{
    qInfo().noquote() << "the card of attachment" << _info.value(FieldId) << "went while its folder was chosen;"
                      << "its download goes on into" << _dir;
    // Connected before anything is started, so that a task ending at once is still counted.
    connect(queue, &FileTransferTaskQueue::downloadFinish, this, &DetachedAttachmentDownload::downloadFinished);
    connect(queue, &FileTransferTaskQueue::stateChanged, this, &DetachedAttachmentDownload::stateChanged);
    connect(_downloader, &DirsAndFilesTransferDown::allInTransferQueue, this, &DetachedAttachmentDownload::handedOver);
    connect(_downloader, &DirsAndFilesTransferDown::anyFailed, this, &DetachedAttachmentDownload::fetchFailed);
    // A missing field reads as an empty string, which converts to 0, so the attachment is then
    // taken for a file.
    if (_info.value(FieldIsFolder).toUInt() == 0) {
        gAppLoadAttachmentVersions(_revisionModel, _info, this, &DetachedAttachmentDownload::versionsLoaded,
                                   &DetachedAttachmentDownload::versionsFailed);
        return true;
    }
    return gAppDownloadAttachmentFolder(*_downloader, _info, _dir);
}

// Relies on handedOver() running within the download call: a count still at -1 afterwards is taken
// to mean that no task will come.
void DetachedAttachmentDownload::versionsLoaded(AbstractHTTPRequestItemModelWP model)
{
    Q_UNUSED(model)
    gAppDownloadAttachmentFile(*_downloader, _info, gAppNewestVersion(*_revisionModel).size, _dir);
    // Nothing was handed over (a name that would leave the folder, the session ended): done.
    if (_handedOver < 0)
        deleteLater();
}

void DetachedAttachmentDownload::versionsFailed(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error)
{
    Q_UNUSED(model)
    qWarning().noquote() << "no versions of attachment" << _info.value(FieldId) << "to download:"
                         << (error ? error->message() : QString());
    deleteLater();
}

void DetachedAttachmentDownload::handedOver(int count)
{
    _handedOver = count;
    // Tasks may have ended before the count arrived. A count of 0 ends the object here, as 0 >= 0.
    if (_ended.size() >= _handedOver)
        deleteLater();
}

void DetachedAttachmentDownload::fetchFailed(const HTTPErrorSP &error)
{
    qWarning().noquote() << "the folder of attachment" << _info.value(FieldId) << "could not be listed:"
                         << (error ? error->message() : QString());
    deleteLater();
}

void DetachedAttachmentDownload::downloadFinished(const FileTransferTask &task)
{
    if (task.type == FileTransferTask::Upload || !gAppTaskBelongsToAttachment(task, _info))
        return;
    // The id test keeps a download that is reported finished twice from being recorded twice.
    if (task.state == FileTransferTask::Done && !_ended.contains(task.id))
        gAppRecordAttachmentDownload(this, _info, task);
    endWith(task);
}

void DetachedAttachmentDownload::stateChanged(const FileTransferTask &task)
{
    // A finished download is recorded when the queue reports it finished, not here.
    if (task.type == FileTransferTask::Upload || task.state == FileTransferTask::Done
        || !FileTransferTask::isFinishedState(task.state) || !gAppTaskBelongsToAttachment(task, _info))
        return;
    endWith(task);
}

void DetachedAttachmentDownload::endWith(const FileTransferTask &task)
{
    _ended.insert(task.id);
    // Without the first test, one ended task would satisfy 1 >= -1 and delete the object before
    // the count is known. The ids form a set, so a task reported by both signals counts once: with
    // 3 handed over, the reports a, b, a leave 2 and the object stays.
    if (_handedOver >= 0 && _ended.size() >= _handedOver)
        deleteLater();
}
