#pragma once

#include "FileTransferTask.h"

#include <QThread>

// Computes the checksum of a new upload task on a worker thread before it is queued; it
// touches only its own copy of the task and deletes itself when done.
class Md5GenerateThread : public QThread
{
    Q_OBJECT
public:
    explicit Md5GenerateThread(const FileTransferTask &task);

signals:
    void checksum(const FileTransferTask &task);

protected:
    void run() override;

private:
    FileTransferTask _task;
};
