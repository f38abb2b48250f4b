#include "FileSystemHelpers.h"

#include "FileObjectId.h"
#include "FileOperations.h"
#include "FileSystemInfo.h"
#include "ItemPath.h"
#include "Md5Stream.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRecycleBin = QStringLiteral("$RECYCLE.BIN");
constexpr qint64 kChecksumBlock = 65536;
constexpr int kMaxPathLength = 4096;

bool isFatFileSystem(const QString &name)
{
    return name.compare(QLatin1String("vfat"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("msdos"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("fat"), Qt::CaseInsensitive) == 0;
}

bool isUsableExistingFolder(const QFileInfo &info)
{
    return info.exists() && info.isDir() && !info.isSymLink() && info.isReadable() && info.isWritable()
        && !info.isHidden();
}

} // namespace

bool gAppGetFileId(const QString &path, QString &fileId)
{
    const QByteArray id = FileObjectId::getOrCreate(path);
    if (id.isEmpty()) {
        const int error = errno;
        qDebug().noquote() << QStringLiteral("CreateFile (%1) failed with: %2").arg(path).arg(error);
        fileId = QString();
        QString fileSystemName;
        if (!gAppIsDiskCanGetFileId(path, fileSystemName))
            qDebug().noquote() << "The disk is not NTFS";
        return false;
    }
    fileId = FileObjectId::toText(id);
    return true;
}

bool gAppIsDiskCanGetFileId(const QString &path, QString &fileSystemName)
{
    fileSystemName = FileSystemInfo::typeName(path);
    qDebug().noquote() << FileSystemInfo::nearestExisting(path) + QStringLiteral(", ") + fileSystemName;
    return !fileSystemName.isEmpty() && !isFatFileSystem(fileSystemName);
}

QByteArray gAppFileChecksum(const QString &path)
{
    qDebug() << path;
    const QByteArray nativePath = QFile::encodeName(path);
    // Only regular files are hashed: opening a pipe or device may wait for ever or have
    // effects of its own, and reading one may never end.
    struct stat before {};
    if (::stat(nativePath.constData(), &before) != 0 || !S_ISREG(before.st_mode)) {
        qCritical() << "not a regular file" << path;
        return QByteArray();
    }
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qCritical() << "cannot read" << path << qt_error_string(errno);
        return QByteArray();
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        qCritical() << "not a regular file" << path;
        return QByteArray();
    }
    // Most synced files fit in one read; the buffer is reused for larger ones.
    QByteArray buffer(int(kChecksumBlock), Qt::Uninitialized);
    Md5Stream hash;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            qCritical() << "read failed" << path << qt_error_string(errno);
            return QByteArray();
        }
        hash.addData(buffer.constData(), got);
    }
    return hash.hexResult();
}

QStringList gAppIgnoredFileSuffixes()
{
    return {QStringLiteral(".$$$"), QStringLiteral(".%%%"), QStringLiteral(".@@@"), QStringLiteral(".___"),
            QStringLiteral("._mp"), QStringLiteral(".lnk"), QStringLiteral(".tmp"), QStringLiteral(".~mp")};
}

QStringList gAppListDirectory(const QString &folder)
{
    QStringList entries;
    if (folder.contains(kRecycleBin))
        return entries;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return entries;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Unsorted);
    for (const QString &name : names) {
        if (name.isEmpty() || name.contains(kRecycleBin))
            continue;
        entries << folder + QLatin1Char('/') + name;
    }
    return entries;
}

bool gAppIsValidSyncDirPath(const QString &path, bool allowNewFolder, const QStringList &otherSyncDirs)
{
    if (path.isEmpty() || path.size() > kMaxPathLength || !QDir::isAbsolutePath(path))
        return false;
    const QString folder = gAppCleanFolder(path);
    const QFileInfo info(folder);
    if (folder == QLatin1String("/") || info.fileName().isEmpty())
        return false;
    if (!allowNewFolder && !isUsableExistingFolder(info))
        return false;
    if (allowNewFolder && info.exists() && !info.isDir())
        return false;
    if (!FileSystemInfo::isLocal(folder))
        return false;
    if (QFileInfo::exists(folder + QStringLiteral("/.vek")))
        return false;
    for (const QString &other : otherSyncDirs) {
        if (!other.isEmpty() && gAppIsSubPath(other, folder))
            return false;
    }
    return allowNewFolder || gAppListDirectory(folder).isEmpty();
}

bool gAppRemoveLocalPathIfSame(const QString &path, const QString &recordedFileId)
{
    const QFileInfo info(path);
    if (path.size() > kMaxPathLength || (!info.exists() && !info.isSymLink()))
        return false;
    if (!recordedFileId.isEmpty()) {
        // An item whose id cannot be read is not known to be the recorded one: it stays.
        QString currentId;
        if (!gAppGetFileId(path, currentId) || currentId != recordedFileId)
            return true;
    }
    return FileOperations::remove(path);
}

bool gAppShellFileOperation(const QString &source, const QString &target, const QString &title, int operation)
{
    Q_UNUSED(title)
    if (source.isEmpty() || source.size() >= kMaxPathLength || target.size() >= kMaxPathLength)
        return false;
    switch (operation) {
    case FO_MOVE:
        return FileOperations::move(source, target);
    case FO_COPY:
        return FileOperations::copy(source, target);
    case FO_DELETE:
        return FileOperations::remove(source);
    default:
        return false;
    }
}

bool gAppIsFileInUse(const QString &path)
{
    return FileOperations::isInUse(path);
}

bool gAppDiskFreeSpaceGB(const QString &path, float &freeGB)
{
    const qint64 bytes = FileSystemInfo::bytesAvailable(path);
    if (bytes < 0) {
        qDebug().noquote() << QStringLiteral("ERROR: Call GetDiskFreeSpaceEx() failed. Error: %1, dirPath: %2").arg(-1).arg(path);
        return false;
    }
    freeGB = static_cast<float>(static_cast<double>(bytes) / double(1 << 30));
    return true;
}

bool gAppIsSubPath(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString parent = gAppCleanFolder(folder);
    const QString child = gAppCleanFolder(path);
    if (child == parent)
        return true;
    const QString prefix = parent.endsWith(QLatin1Char('/')) ? parent : QString(parent + QLatin1Char('/'));
    return child.startsWith(prefix);
}

void gAppNotifyShellChanged(const QString &baseFolder, const QString &relativePath)
{
    Q_UNUSED(baseFolder)
    Q_UNUSED(relativePath)
}

bool gAppPathTaken(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

bool gAppPathTaken(const QString &path)
{
    return !path.isEmpty() && gAppPathTaken(QFileInfo(path));
}

bool gAppIsRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

bool gAppIsRealFolder(const QString &path)
{
    return gAppIsRealFolder(QFileInfo(path));
}

quint32 gAppWriteTime(const QFileInfo &info)
{
    return static_cast<quint32>(info.lastModified().toSecsSinceEpoch());
}
