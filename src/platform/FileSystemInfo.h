#pragma once

#include <QString>

// What the file system under a path is: its type name, whether it is local (not a
// network share), and the space left for the calling user.
class FileSystemInfo
{
public:
    // The type name as the kernel reports it ("ext4", "vfat", "nfs", ...); empty when the
    // path (or its nearest existing parent) cannot be queried.
    static QString typeName(const QString &path);
    static bool isLocal(const QString &path);
    // Bytes available to the caller; -1 when unknown.
    static qint64 bytesAvailable(const QString &path);
    // The path itself when it exists, else its nearest existing parent folder.
    static QString nearestExisting(const QString &path);
    // Whether the two paths (or their nearest existing parents) lie on one file system, so
    // that a move between them takes no space; false when either cannot be queried.
    static bool sameFileSystem(const QString &a, const QString &b);
};
