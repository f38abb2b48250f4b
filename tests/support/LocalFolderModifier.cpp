/*
 * Changes files beneath one root as tests need it, taking paths relative to that root and
 * reporting failure as false. Ordinary writes share writeFile, which backdates the file, while two
 * methods change content but keep the size and the time, or at least its second.
 */
#include "LocalFolderModifier.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

LocalFolderModifier::LocalFolderModifier(const QString &root)
    : _root(QDir::cleanPath(root))
{
}

QString LocalFolderModifier::localPath(const QString &path) const
{
    return path.isEmpty() ? _root : QString(_root + QLatin1Char('/') + path);
}

// Missing parent folders are made; an existing path is refused.
bool LocalFolderModifier::create(const QString &path, const QByteArray &content)
{
    if (QFileInfo::exists(localPath(path)) || !QDir().mkpath(QFileInfo(localPath(path)).absolutePath()))
        return false;
    return writeFile(path, content, false);
}

bool LocalFolderModifier::createFolder(const QString &path)
{
    return QDir().mkpath(localPath(path));
}

bool LocalFolderModifier::write(const QString &path, const QByteArray &content)
{
    // Opening would create a missing file, so its existence is checked first.
    return QFileInfo(localPath(path)).isFile() && writeFile(path, content, false);
}

bool LocalFolderModifier::append(const QString &path, const QByteArray &content)
{
    return QFileInfo(localPath(path)).isFile() && writeFile(path, content, true);
}

bool LocalFolderModifier::writeFile(const QString &path, const QByteArray &content, bool appendToEnd)
{
    QFile file(localPath(path));
    const QIODevice::OpenMode mode = appendToEnd ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!file.open(mode) || file.write(content) != content.size() || !file.flush())
        return false;
    // Comes after the flush: data still buffered would be written later and set the time to now.
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-WrittenSecondsAgo), QFileDevice::FileModificationTime);
}

namespace {

bool modifiedTimeOf(const QString &path, struct timespec &time)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    time = status.st_mtim;
    return true;
}

bool setModifiedTime(const QString &path, const struct timespec &time)
{
    // The access time is left alone, and a symbolic link is stamped itself, not its target.
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writeWhole(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

} // namespace

bool LocalFolderModifier::rewriteInItsSecond(const QString &path, const QByteArray &content)
{
    struct timespec time {};
    if (!modifiedTimeOf(localPath(path), time) || QFileInfo(localPath(path)).size() != content.size()
        || !writeWhole(localPath(path), content))
        return false;
    // Shifts the time by one nanosecond within the same second: 500 becomes 499, and 0 becomes 1
    // because a negative value is invalid.
    time.tv_nsec = time.tv_nsec == 0 ? 1 : time.tv_nsec - 1;
    return setModifiedTime(localPath(path), time);
}

bool LocalFolderModifier::replaceByCopyWithItsTime(const QString &path, const QByteArray &content)
{
    const QString copy = localPath(path) + QStringLiteral(".copy");
    struct timespec time {};
    if (!modifiedTimeOf(localPath(path), time) || QFileInfo(localPath(path)).size() != content.size()
        || !writeWhole(copy, content) || !setModifiedTime(copy, time))
        return false;
    // rename(2) replaces the existing file in one step, where QDir::rename would refuse. The path
    // then names a different file with the old size and time.
    return std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(localPath(path)).constData()) == 0;
}

bool LocalFolderModifier::rename(const QString &path, const QString &newName)
{
    const QString target = QFileInfo(localPath(path)).absolutePath() + QLatin1Char('/') + newName;
    return !QFileInfo::exists(target) && QDir().rename(localPath(path), target);
}

// An empty newFolder means the root, so "a/b.txt" becomes "b.txt" there. The target folder is not
// created.
bool LocalFolderModifier::move(const QString &path, const QString &newFolder)
{
    const QString target = localPath(newFolder) + QLatin1Char('/') + QFileInfo(path).fileName();
    return !QFileInfo::exists(target) && QDir().rename(localPath(path), target);
}

bool LocalFolderModifier::remove(const QString &path)
{
    const QFileInfo info(localPath(path));
    // isDir follows links, so a link to a folder is excluded here and removed as a link, leaving
    // the folder's content.
    if (info.isDir() && !info.isSymLink())
        return QDir(info.absoluteFilePath()).removeRecursively();
    return QFile::remove(info.absoluteFilePath());
}

bool LocalFolderModifier::setTime(const QString &path, const QDateTime &modified)
{
    QFile file(localPath(path));
    // ReadWrite keeps the content, which WriteOnly alone would truncate.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}
