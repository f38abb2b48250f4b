#include "FileSystemHelpers.h"

#include "AppPaths.h"
#include "FileObjectId.h"
#include "FileOperations.h"
#include "FileSystemInfo.h"
#include "ItemPath.h"
#include "Md5Stream.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QUuid>

#include <cerrno>
#include <set>
#include <utility>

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

using NodeId = std::pair<dev_t, ino_t>;

// The device and inode of the folder at path (through links); false when it is no folder.
bool folderNode(const QString &path, NodeId &node)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    node = {st.st_dev, st.st_ino};
    return true;
}

// Every folder of the tree, the top one included; links are neither followed nor counted,
// so only what is really inside answers.
std::set<NodeId> foldersOfTree(const QString &top)
{
    std::set<NodeId> folders;
    NodeId node;
    if (!folderNode(top, node))
        return folders;
    folders.insert(node);
    QDirIterator it(top, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            folders.insert({st.st_dev, st.st_ino});
    }
    return folders;
}

// The path with its longest existing beginning resolved (links, "..").
QString resolvedPath(const QString &path)
{
    QString existing = gAppCleanFolder(path);
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/") && !existing.isEmpty()) {
        const QFileInfo info(existing);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        existing = info.path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return gAppCleanFolder(path);
    return rest.isEmpty() ? canonical : gAppCleanFolder(canonical + QLatin1Char('/') + rest);
}

QStringList ancestorsOf(const QString &path)
{
    QStringList ancestors;
    for (QString current = gAppCleanFolder(path); !current.isEmpty(); current = QFileInfo(current).path()) {
        ancestors << current;
        if (current == QLatin1String("/") || current == QLatin1String("."))
            break;
    }
    return ancestors;
}

// Whether a folder holding a sync folder's hidden folder holds path on disk, as spelled or with
// its links resolved: whoever's that sync folder is, what lies inside it is synced by it.
bool liesInsideASyncFolder(const QString &path)
{
    QStringList parents = ancestorsOf(path).mid(1);
    parents << ancestorsOf(resolvedPath(path)).mid(1);
    for (const QString &parent : qAsConst(parents)) {
        if (gAppHoldsSyncHiddenDir(parent))
            return true;
    }
    return false;
}

// One folder tree, asked whether paths lie inside it on disk (gAppIsInsideFolderOnDisk). Its
// folders are walked once, when the paths alone do not answer: a walk of a large folder (a
// home folder) takes a while.
class FolderTree
{
public:
    explicit FolderTree(const QString &top)
        : _top(top)
    {
    }

    bool holds(const QString &path)
    {
        if (_top.isEmpty() || path.isEmpty())
            return false;
        const QString resolved = resolvedPath(path);
        if (gAppIsSubPath(_top, path) || gAppIsSubPath(resolvedPath(_top), resolved))
            return true;
        // A bind mount shows a folder of the tree under another name with its own device and
        // inode unchanged.
        if (!_walked) {
            _folders = foldersOfTree(_top);
            _walked = true;
        }
        if (_folders.empty())
            return false;
        QStringList ancestors = ancestorsOf(path);
        ancestors << ancestorsOf(resolved);
        for (const QString &ancestor : qAsConst(ancestors)) {
            NodeId node;
            if (folderNode(ancestor, node) && _folders.count(node))
                return true;
        }
        return false;
    }

private:
    const QString _top;
    bool _walked = false;
    std::set<NodeId> _folders;
};

// Whether the file system of folder takes names that differ in letter case for one name,
// tried with a file of its own there (file system names tell too little: exFAT, FAT, a
// case-folding ext4 folder, a network share).
bool foldsCase(const QString &folder)
{
    const QString name = QStringLiteral(".vek-Case-Probe-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString probe = folder + QLatin1Char('/') + name;
    const int fd = ::open(QFile::encodeName(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    struct stat st {};
    const QString otherCase = folder + QLatin1Char('/') + name.toLower();
    const bool folded = ::lstat(QFile::encodeName(otherCase).constData(), &st) == 0;
    ::unlink(QFile::encodeName(probe).constData());
    return folded;
}

void collectCollisions(const QString &folder, const QString &relative, QStringList &collisions)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QHash<QString, QStringList> byFoldedName;
    QStringList foldedInOrder;
    for (const QString &name : names) {
        const QString folded = name.toCaseFolded();
        if (!byFoldedName.contains(folded))
            foldedInOrder << folded;
        byFoldedName[folded] << relative + name;
    }
    for (const QString &folded : qAsConst(foldedInOrder)) {
        const QStringList &same = byFoldedName[folded];
        if (same.size() > 1)
            collisions << same.join(QStringLiteral("、"));
    }
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (gAppIsRealFolder(path))
            collectCollisions(path, relative + name + QLatin1Char('/'), collisions);
    }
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
        qDebug().noquote() << QStringLiteral("CreateFile (%1) failed with: %2").arg(path, QString::number(error));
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

bool gAppCopyContents(QIODevice &in, QIODevice &out, const std::function<bool()> &stop)
{
    constexpr qint64 kPieceBytes = 1 << 20;
    while (!in.atEnd()) {
        if (stop && stop())
            return false;
        const QByteArray piece = in.read(kPieceBytes);
        if (piece.isEmpty() || out.write(piece) != piece.size())
            return false;
    }
    return true;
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

bool gAppIsValidSyncDirPath(const QString &path, bool allowNewFolder, const QStringList &otherSyncDirs,
                            const QString &recordedSyncDir)
{
    if (path.isEmpty() || path.size() > kMaxPathLength || !QDir::isAbsolutePath(path))
        return false;
    const QString folder = gAppCleanFolder(path);
    const QFileInfo info(folder);
    if (folder == QLatin1String("/") || info.fileName().isEmpty())
        return false;
    if (!allowNewFolder && !isUsableExistingFolder(info))
        return false;
    // The sync never follows a link, and a sync folder that is one is taken for gone.
    if (allowNewFolder && (info.isSymLink() || (info.exists() && !info.isDir())))
        return false;
    if (!FileSystemInfo::isLocal(folder))
        return false;
    // Its hidden folder and its content are the account's own: it is taken as it is.
    const bool recordedFolderBack = !recordedSyncDir.isEmpty() && gAppCleanFolder(recordedSyncDir) == folder
        && !info.isSymLink() && gAppHoldsSyncHiddenDir(folder);
    if (!recordedFolderBack && QFileInfo::exists(folder + QStringLiteral("/.vek")))
        return false;
    // Another client's sync folder (another HOME, another user) is recorded nowhere here: its
    // hidden folder on disk tells.
    if (liesInsideASyncFolder(folder))
        return false;
    // Synced from a folder that holds them, the client's own files (the secret key, the saved
    // passwords, the settings) or another account's folder would go to the server; one that
    // lies inside them would be written into by the client or the other account.
    FolderTree candidate(folder);
    for (const QString &taken : gAppClientOwnFolders() + otherSyncDirs) {
        if (!taken.isEmpty() && (gAppIsInsideFolderOnDisk(taken, folder) || candidate.holds(taken)))
            return false;
    }
    return allowNewFolder || recordedFolderBack || gAppListDirectory(folder).isEmpty();
}

bool gAppIsInsideFolderOnDisk(const QString &folder, const QString &path)
{
    return FolderTree(folder).holds(path);
}

QStringList gAppNamesThatCollideIn(const QString &folder, const QString &target)
{
    QStringList collisions;
    if (foldsCase(target))
        collectCollisions(folder, QString(), collisions);
    return collisions;
}

QString gAppSyncFolderMoveRefusal(const QString &oldDir, const QString &newDir)
{
    if (gAppIsInsideFolderOnDisk(oldDir, newDir))
        return QStringLiteral("新的同步盘位置不能在原同步盘之内");
    const QStringList collisions = gAppNamesThatCollideIn(oldDir, newDir);
    if (collisions.isEmpty())
        return QString();
    return QStringLiteral("新位置\"%1\"所在的磁盘不区分字母大小写，以下名称在那里会被当作同一个名称，"
                          "请先在原同步盘中改名：%2")
        .arg(QDir::toNativeSeparators(newDir), collisions.join(QStringLiteral("；")));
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
