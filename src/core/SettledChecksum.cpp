#include "SettledChecksum.h"

#include "FileStatus.h"
#include "FileSystemHelpers.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A time in the future counts as far from now too: a write sets the time to the present, so a
// time set ahead by hand tells nothing about a write in progress. All in UTC: no conversion
// to local time, which would make the C library read the time zone again for every file.
qint64 msSinceWrite(const FileStatus &status, qint64 nowMs)
{
    return qAbs(nowMs - status.modifiedMs());
}

// Why a regular file cannot be opened for reading (its error number), 0 when it can.
int openError(const QByteArray &nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace

SettledChecksum SettledChecksum::take(const QString &path)
{
    SettledChecksum result;
    const QByteArray nativePath = QFile::encodeName(path);
    const FileStatus before = FileStatus::following(nativePath);
    const qint64 readAt = QDateTime::currentMSecsSinceEpoch();
    const qint64 age = msSinceWrite(before, readAt);
    if (age < SettleMs) {
        result._msUntilSettled = SettleMs - age;
        qDebug().noquote() << "written" << age << "ms ago, not settled yet:" << path;
        return result;
    }
    const QByteArray checksum = gAppFileChecksum(path);
    const FileStatus after = FileStatus::following(nativePath);
    if (checksum.isEmpty()) {
        if (after.isFile())
            result._readError = openError(nativePath);
        return result;
    }
    // Another file put at the name while it was read holds other bytes, whatever its facts.
    if (!before.sameContentFacts(after) || !before.sameItemUnmodified(after)) {
        qDebug().noquote() << "changed while it was hashed, not settled:" << path;
        result._msUntilSettled = SettleMs;
        return result;
    }
    result._checksum = QString::fromLatin1(checksum);
    result._size = after.size();
    result._lastModified = quint32(after.modifiedSeconds());
    result._writtenBeforeRead = readAt - before.modifiedMs() >= SettleMs;
    result._stamp = LocalItemStamp::of(before);
    return result;
}

SettledChecksum SettledChecksum::takeUnlessRead(const QString &path, const QString &checksum, qint64 size,
                                                quint32 lastModified, const LocalItemStamp &readStamp)
{
    const FileStatus now = FileStatus::following(QFile::encodeName(path));
    if (checksum.isEmpty() || !now.isFile() || now.size() != size || quint32(now.modifiedSeconds()) != lastModified
        || msSinceWrite(now, QDateTime::currentMSecsSinceEpoch()) < SettleMs
        || !readStamp.sameItemUnwritten(LocalItemStamp::of(now)))
        return take(path);
    SettledChecksum result;
    result._checksum = checksum;
    result._size = size;
    result._lastModified = lastModified;
    result._stamp = readStamp;
    return result;
}
