#pragma once

#include "FileTransferTask.h"
#include "TransferFigures.h"

#include <QHash>
#include <QLabel>
#include <QSet>

#include <functional>

// The speed text of a chat upload row: samples the row's running reports at most once a
// second and shows the smoothed byte increase per sample. A row whose upload failed (for a
// folder: any of its files) says "失败" with the server's reason instead, until the failed
// upload runs again or the row goes.
class IMUploadSpeedLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString rowKey READ rowKey)
    Q_PROPERTY(QString sessionId READ sessionId)
public:
    explicit IMUploadSpeedLabel(QWidget *parent = nullptr);
    ~IMUploadSpeedLabel() override;

    // The row's key (a file task's id or a folder upload's pid) and its first task, whose
    // "sessionid", transferred bytes, speed and sample time start the sampling; shows its speed.
    // A folder row's members tell which of its files failed already.
    void setRow(const QString &rowKey, const FileTransferTask &task, const FileTransferTaskList &members = {});
    QString rowKey() const { return _rowKey; }
    QString sessionId() const { return _sessionId; }

    // The clock in seconds since 1970 (the wall clock unless a test sets one).
    void setClock(std::function<quint32()> clock);

protected slots:
    void fileTransferring(const FileTransferTask &task);

private:
    void fileReport(const FileTransferTask &task);
    void folderReport(const FileTransferTask &task);
    // Notes a task's state: a failure is shown, a task running or waiting again no longer
    // counts as failed. False while the row has a failed task.
    bool noteState(const FileTransferTask &task);
    void showState();

    std::function<quint32()> _clock;
    // A folder row: the second of its last text change, its speed, and the last transferred
    // bytes of each of its tasks.
    quint32 _folderTime;
    qint64 _folderSpeed = 0;
    QHash<QString, qint64> _transferred;
    // A file row's sampling.
    TransferSpeedSample _sample;
    QString _rowKey;
    QString _sessionId;
    // The row's failed tasks and the reason the last failure gave.
    QSet<QString> _failedIds;
    QString _failure;
};
