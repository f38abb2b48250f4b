#include "IMUploadProgressBar.h"

#include "ChatAttachmentInfo.h"
#include "FileTransferTaskQueue.h"
#include "TransferFigures.h"
#include "UserDatabase.h"

namespace {

const char kRunningStyle[] =
    "#IMUploadProgressBar{background-color: rgb(185, 209, 195);border:0px;min-height: 2px; max-height: 2px;}"
    "#IMUploadProgressBar::chunk{border-image: url(:/images/sync/progress_chunk_secc.png);}";

// A bar takes whole percents; a file not yet complete never shows full; an empty one is.
int percent(qint64 size, qint64 transferred)
{
    return int(gAppTransferProgress(size, transferred, EmptyTransferProgress::Full).toDouble());
}

} // namespace

IMUploadProgressBar::IMUploadProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    if (FileTransferTaskQueue *queue = gAppChatTransferQueue("following an upload row's progress"))
        connect(queue, &FileTransferTaskQueue::stateChanged, this, &IMUploadProgressBar::fileTransferring,
                Qt::DirectConnection);
}

IMUploadProgressBar::~IMUploadProgressBar() = default;

void IMUploadProgressBar::setRow(const QString &rowKey, const QString &sessionId)
{
    _rowKey = rowKey;
    _sessionId = sessionId;
}

void IMUploadProgressBar::fileTransferring(const FileTransferTask &task)
{
    if (task.state != FileTransferTask::Running || task.sessionid != _sessionId
        || (task.id != _rowKey && !task.pid.contains(_rowKey)))
        return;
    // Every 10th running report moves the bar, the first at the 10th.
    if (--_countdown > 0)
        return;
    _countdown = 10;
    applyReport(task);
}

void IMUploadProgressBar::applyReport(const FileTransferTask &task)
{
    setStyleSheet(QLatin1String(kRunningStyle));
    if (task.pid.isEmpty()) {
        setValue(percent(task.file_size, task.file_transferred));
        return;
    }
    // A folder row: the figures of all its files, as the store sums them.
    qint64 transferred = 0;
    qint64 size = 0;
    UserDatabase().tasksInTagStat(task.pid, nullptr, &transferred, &size);
    // A folder of empty files shows complete, as an empty file does (never a division by 0).
    setValue(percent(size, transferred));
}
