/*
 * Hashes a list of upload tasks in order on a worker thread, emitting each one with its checksum
 * filled in.
 */
#include "Md5GenerateThread.h"

#include "FileSystemHelpers.h"

Md5GenerateThread::Md5GenerateThread(const FileTransferTask &task)
    : Md5GenerateThread(FileTransferTaskList{task})
{
}

Md5GenerateThread::Md5GenerateThread(const FileTransferTaskList &tasks)
    : _tasks(tasks)
{
    // The system's name of the thread, for top -H and a profiler.
    setObjectName(QStringLiteral("vek-up-md5"));
    // The object belongs to the thread that created it, whose event loop deletes it after the run.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Md5GenerateThread::run()
{
    for (FileTransferTask &task : _tasks) {
        if (isInterruptionRequested())
            return;
        task.file_checksum = QString::fromLatin1(gAppFileChecksum(task.path));
        emit checksum(task);
    }
}
