#pragma once

#include "FileTransferTask.h"

#include <QThread>

// Computes the checksums of new upload tasks on a worker thread before they are queued,
// one file after another without a pause, and hands each task back (checksum) as soon as
// its own is known; an unreadable file comes back with an empty checksum. It touches only
// its own copies of the tasks, stops before the next file once interruption is requested,
// and deletes itself when done.
class Md5GenerateThread : public QThread
{
    Q_OBJECT
public:
    explicit Md5GenerateThread(const FileTransferTask &task);
    explicit Md5GenerateThread(const FileTransferTaskList &tasks);

signals:
    void checksum(const FileTransferTask &task);

protected:
    void run() override;

private:
    FileTransferTaskList _tasks;
};
