#include "SettledChecksum.h"

#include "FileSystemHelpers.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

namespace {

// A time in the future counts as far from now too: a write sets the time to the present, so a
// time set ahead by hand tells nothing about a write in progress.
qint64 msSinceWrite(const QFileInfo &info)
{
    return qAbs(QDateTime::currentMSecsSinceEpoch() - info.lastModified().toMSecsSinceEpoch());
}

} // namespace

SettledChecksum SettledChecksum::take(const QString &path)
{
    SettledChecksum result;
    const QFileInfo before(path);
    const qint64 age = msSinceWrite(before);
    if (age < SettleMs) {
        result._msUntilSettled = SettleMs - age;
        qDebug().noquote() << "written" << age << "ms ago, not settled yet:" << path;
        return result;
    }
    const QByteArray checksum = gAppFileChecksum(path);
    const QFileInfo after(path);
    if (checksum.isEmpty())
        return result;
    if (before.size() != after.size() || before.lastModified() != after.lastModified()) {
        qDebug().noquote() << "changed while it was hashed, not settled:" << path;
        result._msUntilSettled = SettleMs;
        return result;
    }
    result._checksum = QString::fromLatin1(checksum);
    result._size = after.size();
    result._lastModified = gAppWriteTime(after);
    return result;
}

SettledChecksum SettledChecksum::takeUnlessRead(const QString &path, const QString &checksum, qint64 size,
                                                quint32 lastModified)
{
    const QFileInfo now(path);
    if (checksum.isEmpty() || !now.isFile() || now.size() != size || gAppWriteTime(now) != lastModified
        || msSinceWrite(now) < SettleMs)
        return take(path);
    SettledChecksum result;
    result._checksum = checksum;
    result._size = size;
    result._lastModified = lastModified;
    return result;
}
