#include "ChecksumGenerateThread.h"

#include "FileSystemHelpers.h"

ChecksumGenerateThread::ChecksumGenerateThread(const QString &path)
    : _path(path)
{
    // The system's name of the thread, for top -H and a profiler.
    setObjectName(QStringLiteral("vek-dl-md5"));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void ChecksumGenerateThread::run()
{
    emit checksum(QString::fromLatin1(gAppFileChecksum(_path)));
}
