/*
 * Fills a FileStatus from a single statx call. The lookups differ in how they name the item and
 * whether a final link is followed, and all end in from(), which sorts a successful result by its
 * mode bits. The comparisons work on the stored fields alone, without going back to disk.
 */
#include "FileStatus.h"

namespace {

constexpr unsigned kFields = STATX_BASIC_STATS | STATX_BTIME;

} // namespace

FileStatus FileStatus::of(const QByteArray &nativePath)
{
    return of(AT_FDCWD, nativePath.constData());
}

FileStatus FileStatus::of(int folderFd, const char *name)
{
    struct statx info {};
    const int result = ::statx(folderFd, name, AT_SYMLINK_NOFOLLOW, kFields, &info);
    return from(result, info);
}

FileStatus FileStatus::ofOpen(int fd)
{
    struct statx info {};
    const int result = ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kFields, &info);
    return from(result, info);
}

FileStatus FileStatus::following(const QByteArray &nativePath)
{
    struct statx info {};
    // A dangling link fails here and yields Missing, where of() would report Link.
    const int result = ::statx(AT_FDCWD, nativePath.constData(), 0, kFields, &info);
    return from(result, info);
}

FileStatus FileStatus::from(int result, const struct statx &info)
{
    FileStatus status;
    // Any failure, not just an absent name, ends as Missing with _info still zeroed, so size and
    // times read 0.
    if (result != 0)
        return status;
    status._info = info;
    switch (info.stx_mode & S_IFMT) {
    case S_IFREG:
        status._type = File;
        break;
    case S_IFDIR:
        status._type = Folder;
        break;
    case S_IFLNK:
        status._type = Link;
        break;
    default:
        status._type = Other;
        break;
    }
    return status;
}

bool FileStatus::sameContentFacts(const FileStatus &other) const
{
    return _type == other._type && _info.stx_size == other._info.stx_size
        && _info.stx_mtime.tv_sec == other._info.stx_mtime.tv_sec
        && _info.stx_mtime.tv_nsec == other._info.stx_mtime.tv_nsec;
}

// Inode numbers are unique only within one file system, so the device numbers must match too.
bool FileStatus::sameItemUnmodified(const FileStatus &other) const
{
    return _type == other._type && _info.stx_dev_major == other._info.stx_dev_major
        && _info.stx_dev_minor == other._info.stx_dev_minor && _info.stx_ino == other._info.stx_ino
        && _info.stx_mtime.tv_sec == other._info.stx_mtime.tv_sec
        && _info.stx_mtime.tv_nsec == other._info.stx_mtime.tv_nsec;
}
