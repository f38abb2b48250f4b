#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>

// What one statx call tells of an item, without following a symbolic link: its type, size,
// modification time in UTC and the identity fields the file id is derived from. Reading it
// costs one system call; nothing here converts to local time (which makes the C library
// look at the time zone files again).
class FileStatus
{
public:
    enum Type { Missing, File, Folder, Link, Other };

    FileStatus() = default;
    // The item named by path, or by name inside the open folder folderFd.
    static FileStatus of(const QByteArray &nativePath);
    static FileStatus of(int folderFd, const char *name);
    // The file open at fd.
    static FileStatus ofOpen(int fd);
    // The item a symbolic link at path leads to (the path's own item where it is none).
    static FileStatus following(const QByteArray &nativePath);

    Type type() const { return _type; }
    bool exists() const { return _type != Missing; }
    bool isFile() const { return _type == File; }
    bool isFolder() const { return _type == Folder; }
    bool isLink() const { return _type == Link; }
    qint64 size() const { return qint64(_info.stx_size); }
    // Seconds since 1970 (UTC), the form the sync records keep.
    qint64 modifiedSeconds() const { return _info.stx_mtime.tv_sec; }
    qint64 modifiedMs() const { return _info.stx_mtime.tv_sec * 1000 + _info.stx_mtime.tv_nsec / 1000000; }
    // Size and time down to the nanosecond are the same: nothing wrote in between.
    bool sameContentFacts(const FileStatus &other) const;
    // The same item (inode) with the same modification time down to the nanosecond: for a
    // folder, no entry was made, removed or renamed in it in between.
    bool sameItemUnmodified(const FileStatus &other) const;
    const struct statx &info() const { return _info; }

private:
    static FileStatus from(int result, const struct statx &info);

    Type _type = Missing;
    struct statx _info {};
};
