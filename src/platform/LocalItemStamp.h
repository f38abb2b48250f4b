#pragma once

#include <QString>
#include <QtGlobal>

class FileStatus;

// One state of an item on disk: its inode, its size, and its write and change times to the
// nanosecond. Any write moves the write time, and another file at the same name has another
// inode, so two equal stamps are one unchanged item. A null stamp (inode 0) is unknown: no
// item was there, or the row that keeps it predates stamps.
struct LocalItemStamp
{
    quint64 inode = 0;
    qint64 size = 0;
    qint64 writeNs = 0;
    qint64 changeNs = 0;
    bool isFolder = false;

    bool isNull() const { return inode == 0; }
    // Without following a symbolic link.
    static LocalItemStamp of(const FileStatus &status);
    static LocalItemStamp ofPath(const QString &localPath);
    // The file open at fd, wherever its name is now.
    static LocalItemStamp ofOpenFile(int fd);

    // The same item, not written since. The change time is left out: giving the item a
    // second name, renaming it or removing its first name moves it, as the engine does when it
    // places a download, while any write moves the write time too. A folder's own times move
    // with every entry made or removed in it, so a folder is the same where its inode is.
    bool sameItemUnwritten(const LocalItemStamp &other) const;

    bool operator==(const LocalItemStamp &other) const;
    bool operator!=(const LocalItemStamp &other) const { return !(*this == other); }
};
