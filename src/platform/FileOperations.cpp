#include "FileOperations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool copyTree(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (info.isSymLink() || info.isFile())
        return QFile::copy(source, target);
    if (!info.isDir() || !QDir().mkpath(target))
        return false;
    const QDir dir(source);
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!copyTree(entry.filePath(), target + QLatin1Char('/') + entry.fileName()))
            return false;
    }
    return true;
}

} // namespace

bool FileOperations::copy(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty() || QFileInfo::exists(target))
        return false;
    return copyTree(source, target);
}

bool FileOperations::move(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).exists() || QFileInfo::exists(target))
        return false;
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Across file systems: copy first, remove the source only when the copy is whole.
    if (!copyTree(source, target)) {
        remove(target);
        return false;
    }
    return remove(source);
}

bool FileOperations::remove(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return false;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool FileOperations::isInUse(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;
    bool inUse = false;
    // A write lease is granted only while no other descriptor of the file is open.
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
        inUse = true;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // No lease for files we do not own: fall back to advisory locks.
        inUse = true;
    } else {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return inUse;
}
