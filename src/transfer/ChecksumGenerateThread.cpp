#include "ChecksumGenerateThread.h"

#include "FileSystemHelpers.h"

ChecksumGenerateThread::ChecksumGenerateThread(const QString &path)
    : _path(path)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void ChecksumGenerateThread::run()
{
    emit checksum(QString::fromLatin1(gAppFileChecksum(_path)));
}
