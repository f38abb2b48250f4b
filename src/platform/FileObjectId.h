#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

// A 16-byte identity of a file or folder that survives renames within the file system
// and is lost when the item is copied, like an NTFS object id. It is derived from the
// item's device, inode and birth time (device and inode where the file system keeps no
// birth time), so a reused inode number does not bring back the id of a deleted item.
// The id is kept in the extended attribute "user.vek.fileid"; where the file system or
// the item's permissions refuse the attribute, the same derivation stands unstored, so
// an item keeps its id when it becomes writable later.
//
// Copies (cp -a, rsync -X, file managers) take the attribute along, so the attribute
// also names the item it was made for by inode and birth time (not by device, which
// changes between mounts). An attribute naming another item is ignored and, where it
// can be, replaced by the item's own id. An attribute of the older 16-byte form, which
// named no item (some made at random), is taken as the item's and rewritten in the
// current form with the same id.
class FileObjectId
{
public:
    enum Source { None, ExtendedAttribute, Derived };

    // The id of the item, storing it when it has none. Empty when the item is missing.
    static QByteArray getOrCreate(const QString &path, Source *source = nullptr);
    // The same for an item whose status the caller has read already (statx with the basic
    // fields and the birth time, a symbolic link not followed): one attribute read where the
    // id is stored. The attribute is the path's own: a link put there since the status was
    // read is not followed to an item the status does not describe.
    static QByteArray getOrCreate(const QByteArray &nativePath, const struct statx &info, Source *source = nullptr);
    // Registry form: braces around 8-4-4-4-12 upper-case hexadecimal digits.
    static QString toText(const QByteArray &id);

    static const char *const AttributeName;
};
