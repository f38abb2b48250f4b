#include "FileOperations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path with its parent folders resolved; the item itself is taken as it is (a link
// is moved as a link).
QString throughRealParent(const QString &path)
{
    const QFileInfo info(path);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? QString() : QDir::cleanPath(parent + QLatin1Char('/') + info.fileName());
}

bool isWithin(const QString &folder, const QString &path)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : QString(folder + QLatin1Char('/'));
    return path == folder || path.startsWith(prefix);
}

// Whether target is source itself or lies inside it (copying a folder into itself would
// never end). Compared by whole names, as written and through the real parent folders.
bool isSameOrInside(const QString &source, const QString &target)
{
    if (isWithin(QDir::cleanPath(QFileInfo(source).absoluteFilePath()), QDir::cleanPath(QFileInfo(target).absoluteFilePath())))
        return true;
    const QString realSource = throughRealParent(source);
    const QString realTarget = throughRealParent(target);
    return !realSource.isEmpty() && !realTarget.isEmpty() && isWithin(realSource, realTarget);
}

bool copyTree(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    // Regular files (also through links) are copied; pipes, sockets and devices are not:
    // reading one may wait for ever or never end.
    if (info.isFile())
        return QFile::copy(source, target);
    if (!info.isDir() || info.isSymLink() || !QDir().mkpath(target))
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
    if (source.isEmpty() || target.isEmpty() || QFileInfo::exists(target) || isSameOrInside(source, target))
        return false;
    return copyTree(source, target);
}

bool FileOperations::move(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).exists() || QFileInfo::exists(target)
        || isSameOrInside(source, target))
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
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat info {};
    if (::stat(nativePath.constData(), &info) != 0)
        return true;
    // Opening a pipe or device may wait or have effects of its own; nobody holds those
    // the way a program holds a document.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return false;
    // O_NONBLOCK: when another process holds a lease, fail at once instead of waiting for
    // the lease to be broken (the file is in use then).
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
