/*
 * Shows an upload row's speed, or in red why it failed, from the queue's state reports. setRow
 * seeds the key, the session, the last sample and the failed tasks; fileTransferring then filters
 * the reports, and noteState keeps the set of failed ids. While that set is not empty the failure
 * text holds the label, and speeds return only once it has emptied.
 */
#include "IMUploadSpeedLabel.h"

#include "ChatAttachmentInfo.h"
#include "FileTransferTaskQueue.h"
#include "RichTextHelpers.h"

#include <QDateTime>

namespace {

// As wide as the row's name; a longer reason shows whole in the tool tip.
constexpr int kFailureWidth = 180;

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

void IMUploadSpeedLabel::setRow(const QString &rowKey, const FileTransferTask &task,
                                const FileTransferTaskList &members)
{
    _rowKey = rowKey;
    _sessionId = task.sessionid;
    _sample = TransferSpeedSample{task.file_transferred, task.speed, task.speedTime};
    _failedIds.clear();
    // An empty member list means a file row, whose own task is then the only one. With several
    // failed members, the last one in the list gives the reason.
    for (const FileTransferTask &member : members.isEmpty() ? FileTransferTaskList{task} : members)
        noteState(member);
    showState();
}

bool IMUploadSpeedLabel::noteState(const FileTransferTask &task)
{
    if (task.state == FileTransferTask::Failed) {
        _failedIds.insert(task.id);
        _failure = task.error_desc.trimmed();
    } else {
        // Any other state ends this task's failure, a retry's Running as well as Done.
        _failedIds.remove(task.id);
    }
    return _failedIds.isEmpty();
}

void IMUploadSpeedLabel::showState()
{
    if (_failedIds.isEmpty()) {
        setStyleSheet(QString());
        setToolTip(QString());
        setText(gAppTransferSpeedText(_sample.speed));
        return;
    }
    const QString failure = _failure.isEmpty() ? QStringLiteral("失败") : QStringLiteral("失败：%1").arg(_failure);
    setStyleSheet(QStringLiteral("color: rgb(224, 62, 62);"));
    setToolTip(gAppToolTipFromPlainText(failure));
    setText(fontMetrics().elidedText(failure, Qt::ElideRight, kFailureWidth));
}

void IMUploadSpeedLabel::setClock(std::function<quint32()> clock)
{
    _clock = std::move(clock);
    // A time taken from the old clock cannot be compared with the new one, so the folder's second
    // starts over.
    _folderTime = _clock();
}

void IMUploadSpeedLabel::fileTransferring(const FileTransferTask &task)
{
    if (task.type != FileTransferTask::Upload || task.sessionid != _sessionId
        || (task.id != _rowKey && !task.pid.contains(_rowKey)))
        return;
    // Read before noteState changes the set. A first failure gives false then true and draws the
    // reason; that file's retry gives true then false and brings the speed back.
    const bool wasFailing = !_failedIds.isEmpty();
    const bool failing = !noteState(task);
    if (failing || wasFailing) {
        // Redrawn when the failure begins, ends or names a new reason, not on each report of
        // the files still running beside it.
        if (failing != wasFailing || task.state == FileTransferTask::Failed)
            showState();
        return;
    }
    if (task.state != FileTransferTask::Running)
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
    // A file's first report only sets its baseline. Going from 1000 bytes to 5000 gives (0 + 4000)
    // / 2 = 2000; once that is shown the baseline is 5000, and 11000 gives (2000 + 6000) / 2 =
    // 4000.
    const auto known = _transferred.constFind(task.id);
    if (known != _transferred.cend()) {
        speed = (_folderSpeed + task.file_transferred - known.value()) / 2;
        _folderSpeed = speed;
    } else {
        _transferred.insert(task.id, task.file_transferred);
    }
    const quint32 now = _clock();
    // Within the second already shown, or without a positive speed, the label and a known file's
    // baseline stay as they are.
    if (now == _folderTime || speed <= 0)
        return;
    _folderTime = now;
    _transferred.insert(task.id, task.file_transferred);
    setText(gAppTransferSpeedText(quint32(speed)));
}
