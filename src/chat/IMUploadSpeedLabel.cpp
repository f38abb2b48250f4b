#include "IMUploadSpeedLabel.h"

#include "ChatAttachmentInfo.h"
#include "FileTransferTaskQueue.h"

#include <QDateTime>

namespace {

quint32 wallClock()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

} // namespace

IMUploadSpeedLabel::IMUploadSpeedLabel(QWidget *parent)
    : QLabel(parent)
    , _clock(wallClock)
    , _folderTime(wallClock())
{
    if (FileTransferTaskQueue *queue = gAppChatTransferQueue("following an upload row's speed"))
        connect(queue, &FileTransferTaskQueue::stateChanged, this, &IMUploadSpeedLabel::fileTransferring,
                Qt::DirectConnection);
}

IMUploadSpeedLabel::~IMUploadSpeedLabel() = default;

void IMUploadSpeedLabel::setRow(const QString &rowKey, const FileTransferTask &task)
{
    _rowKey = rowKey;
    _sessionId = task.sessionid;
    _sample = TransferSpeedSample{task.file_transferred, task.speed, task.speedTime};
    setText(gAppTransferSpeedText(task.speed));
}

void IMUploadSpeedLabel::setClock(std::function<quint32()> clock)
{
    _clock = std::move(clock);
    _folderTime = _clock();
}

void IMUploadSpeedLabel::fileTransferring(const FileTransferTask &task)
{
    if (task.type != FileTransferTask::Upload || task.state != FileTransferTask::Running
        || task.sessionid != _sessionId || (task.id != _rowKey && !task.pid.contains(_rowKey)))
        return;
    if (task.pid.isEmpty())
        fileReport(task);
    else
        folderReport(task);
}

void IMUploadSpeedLabel::fileReport(const FileTransferTask &task)
{
    // One sample a second, and only with new bytes.
    if (gAppTakeSpeedSample(_sample, task.file_transferred, _clock()))
        setText(gAppTransferSpeedText(_sample.speed));
}

void IMUploadSpeedLabel::folderReport(const FileTransferTask &task)
{
    // The folder's speed averages the increases of whichever of its files reports.
    qint64 speed = 0;
    const auto known = _transferred.constFind(task.id);
    if (known != _transferred.cend()) {
        speed = (_folderSpeed + task.file_transferred - known.value()) / 2;
        _folderSpeed = speed;
    } else {
        _transferred.insert(task.id, task.file_transferred);
    }
    const quint32 now = _clock();
    if (now == _folderTime || speed <= 0)
        return;
    _folderTime = now;
    _transferred.insert(task.id, task.file_transferred);
    setText(gAppTransferSpeedText(quint32(speed)));
}
