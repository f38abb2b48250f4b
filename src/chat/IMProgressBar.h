#pragma once

#include "FileTransferTask.h"

#include <QProgressBar>
#include <QStringList>

// The one-pixel progress line of an attachment card: follows the transfer tasks of the
// attachment (its file, or the files of its folder) that the queue reports.
class IMProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    IMProgressBar(const QStringList &info, QWidget *parent = nullptr);
    ~IMProgressBar() override;

    // The last task that belonged to the line.
    FileTransferTask task() const { return _task; }

public slots:
    // Connected to the queue's stateChanged by the buttons that start a transfer.
    void fileTransferring(const FileTransferTask &task);

private:
    // Ends the queue's reports (the sender's) once the transfer ended.
    void stopFollowing();

    FileTransferTask _task;
    QStringList _info;
};
