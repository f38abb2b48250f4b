/*
 * Answers questions about the file system under a path. All but the free-space query first climb
 * to the nearest existing ancestor, so they also work for a target not created yet. Failures come
 * back as an empty string, false or -1.
 */
#include "FileSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>

namespace {

// Network file systems by their statfs magic numbers.
bool isNetworkMagic(unsigned long magic)
{
    switch (magic) {
    case 0x6969UL:       // NFS
    case 0x517BUL:       // SMB
    case 0xFF534D42UL:   // CIFS
    case 0xFE534D42UL:   // SMB2
    case 0x73757245UL:   // CODA
    case 0x5346414FUL:   // AFS
    case 0x01021997UL:   // 9P
    case 0x564C:         // NCP
        return true;
    default:
        return false;
    }
}

} // namespace

QString FileSystemInfo::nearestExisting(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // For /a/b/c where only /a exists, this tries /a/b and then /a. The root is its own parent,
    // which ends the climb. exists() follows links, so a dangling link counts as absent.
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return QString();
        current = parent;
    }
    return current;
}

QString FileSystemInfo::typeName(const QString &path)
{
    const QString existing = nearestExisting(path);
    if (existing.isEmpty())
        return QString();
    const QStorageInfo storage(existing);
    return storage.isValid() ? QString::fromLatin1(storage.fileSystemType()) : QString();
}

bool FileSystemInfo::isLocal(const QString &path)
{
    const QString existing = nearestExisting(path);
    struct statfs info {};
    // A path that cannot be queried counts as not local, so false does not prove a network share.
    if (existing.isEmpty() || ::statfs(QFile::encodeName(existing).constData(), &info) != 0)
        return false;
    return !isNetworkMagic(static_cast<unsigned long>(info.f_type));
}

qint64 FileSystemInfo::bytesAvailable(const QString &path)
{
    // One statvfs: QStorageInfo reads and parses the whole mount table for every question,
    // and downloads ask once per file.
    struct statvfs info {};
    // No climb to a parent here: a path that does not exist gives -1.
    if (path.isEmpty() || ::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // f_bavail counts blocks of f_frsize bytes open to unprivileged users: 1000 blocks of 4096
    // give 4096000.
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

bool FileSystemInfo::sameFileSystem(const QString &a, const QString &b)
{
    const QString first = nearestExisting(a);
    const QString second = nearestExisting(b);
    struct stat firstInfo {};
    struct stat secondInfo {};
    if (first.isEmpty() || second.isEmpty() || ::stat(QFile::encodeName(first).constData(), &firstInfo) != 0
        || ::stat(QFile::encodeName(second).constData(), &secondInfo) != 0)
        return false;
    return firstInfo.st_dev == secondInfo.st_dev;
}
