/*
 * Moves an attachment's progress line by the transfer reports that reach its slot. Reports of
 * other attachments are dropped, and the last accepted task is kept for the update button to
 * cancel by. A finished, failed or cancelled transfer disconnects the line, so whoever starts the
 * next one has to connect it again.
 */
#include "IMProgressBar.h"

#include "ChatAttachmentInfo.h"
#include "ChatViewLook.h"
#include "FileTransferTaskQueue.h"
#include "UserDatabase.h"

namespace {

int percent(qint64 transferred, qint64 size)
{
    // Integer division rounds down, so 999 of 1000 bytes give 99; an empty file counts as
    // complete, which also avoids dividing by zero.
    return size == 0 ? 100 : int(transferred * 100 / size);
}

} // namespace

IMProgressBar::IMProgressBar(const QStringList &info, QWidget *parent)
    : QProgressBar(parent)
    , _info(info)
{
    gAppInitChatViewPictures();
    gAppSetAttachmentInfo(this, _info);
    setObjectName(QStringLiteral("IMProgressBar"));
}

IMProgressBar::~IMProgressBar() = default;

void IMProgressBar::stopFollowing()
{
    // sender() is set only while a signal runs the slot; after a direct call nothing is
    // disconnected.
    if (FileTransferTaskQueue *queue = qobject_cast<FileTransferTaskQueue *>(sender()))
        disconnect(queue, &FileTransferTaskQueue::stateChanged, this, &IMProgressBar::fileTransferring);
}

void IMProgressBar::fileTransferring(const FileTransferTask &task)
{
    if (!gAppTaskBelongsToProgress(task, _info))
        return;
    _task = task;
    switch (task.state) {
    case FileTransferTask::Running:
        setStyleSheet(gAppChatProgressStyleSheet(false));
        if (task.pid.isEmpty()) {
            setValue(percent(task.file_transferred, task.file_size));
        } else {
            // A folder's file: the progress of the whole folder.
            qint64 transferred = 0;
            qint64 size = 0;
            UserDatabase().tasksInTagStat(task.pid, nullptr, &transferred, &size);
            setValue(percent(transferred, size));
        }
        break;
    case FileTransferTask::Done:
        setStyleSheet(gAppChatProgressStyleSheet(false));
        setValue(100);
        stopFollowing();
        break;
    // The value stays where the transfer broke off; only the style changes.
    case FileTransferTask::Failed:
        stopFollowing();
        setStyleSheet(gAppChatProgressStyleSheet(true));
        break;
    case FileTransferTask::Cancelled:
        setValue(0);
        stopFollowing();
        break;
    default:
        break;
    }
}
