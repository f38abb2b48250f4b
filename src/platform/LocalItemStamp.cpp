/*
 * Turns a FileStatus into a small comparable stamp. The path and descriptor forms both go through
 * of(), so an item that cannot be read gives the null stamp.
 */
#include "LocalItemStamp.h"

#include "FileStatus.h"

#include <QFile>

namespace {

qint64 nanoseconds(const struct statx_timestamp &time)
{
    // Widened before multiplying: 5 s and 7 ns give 5000000007, which is past 32 bits.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

LocalItemStamp LocalItemStamp::of(const FileStatus &status)
{
    LocalItemStamp stamp;
    if (!status.exists())
        return stamp;
    const struct statx &info = status.info();
    stamp.inode = info.stx_ino;
    stamp.size = qint64(info.stx_size);
    stamp.writeNs = nanoseconds(info.stx_mtime);
    stamp.changeNs = nanoseconds(info.stx_ctime);
    stamp.isFolder = status.isFolder();
    return stamp;
}

LocalItemStamp LocalItemStamp::ofPath(const QString &localPath)
{
    if (localPath.isEmpty())
        return {};
    return of(FileStatus::of(QFile::encodeName(localPath)));
}

LocalItemStamp LocalItemStamp::ofOpenFile(int fd)
{
    return of(FileStatus::ofOpen(fd));
}

bool LocalItemStamp::sameItemUnwritten(const LocalItemStamp &other) const
{
    // Two null stamps do not match here, though operator== finds them equal. Checking this side is
    // enough: a null other has inode 0 and fails the inode test.
    if (isNull() || inode != other.inode || isFolder != other.isFolder)
        return false;
    return isFolder || (size == other.size && writeNs == other.writeNs);
}

bool LocalItemStamp::operator==(const LocalItemStamp &other) const
{
    return inode == other.inode && size == other.size && writeNs == other.writeNs && changeNs == other.changeNs
        && isFolder == other.isFolder;
}
