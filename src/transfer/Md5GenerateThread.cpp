#include "Md5GenerateThread.h"

#include "FileSystemHelpers.h"

Md5GenerateThread::Md5GenerateThread(const FileTransferTask &task)
    : _task(task)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Md5GenerateThread::run()
{
    _task.file_checksum = QString::fromLatin1(gAppFileChecksum(_task.path));
    emit checksum(_task);
}
