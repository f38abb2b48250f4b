#include "TmpfsMount.h"

#include "FileSystemInfo.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

TmpfsMount::TmpfsMount(const QString &folder, qint64 bytes)
    : _folder(folder)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0) {
        _mounted = true;
        return;
    }
    _reason = QStringLiteral("a tmpfs cannot be mounted here (%1): mounting needs root")
                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

TmpfsMount::~TmpfsMount()
{
    // Detached even while a file is still open in it: the folder is removed after the test.
    if (_mounted)
        ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
}

qint64 TmpfsMount::bytesAvailable() const
{
    return FileSystemInfo::bytesAvailable(_folder);
}

bool TmpfsMount::fillLeaving(const QString &path, qint64 left)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray chunk(64 * 1024, 'x');
    for (qint64 free = bytesAvailable(); free > left; free = bytesAvailable()) {
        const qint64 length = qMin<qint64>(chunk.size(), free - left);
        if (file.write(chunk.constData(), length) == length)
            continue;
        // Short of room: another writer (the download under test) took some meanwhile, and
        // the loop measures again. Only a write that failed with the room untouched is an error.
        if (bytesAvailable() >= free)
            return false;
    }
    return true;
}
