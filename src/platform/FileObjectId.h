#pragma once

#include <QByteArray>
#include <QString>

// A 16-byte identity of a file or folder that survives renames within the file system
// and is lost when the item is copied, like an NTFS object id. It is kept in the extended
// attribute "user.vek.fileid" and created on demand; where the file system refuses
// extended attributes, the device and inode numbers stand in for it.
class FileObjectId
{
public:
    enum Source { None, ExtendedAttribute, DeviceInode };

    // The id of the item, creating one when it has none. Empty when the item is missing.
    static QByteArray getOrCreate(const QString &path, Source *source = nullptr);
    // Registry form: braces around 8-4-4-4-12 upper-case hexadecimal digits.
    static QString toText(const QByteArray &id);

    static const char *const AttributeName;
};
