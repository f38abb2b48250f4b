#include "MoveFileOverride.h"

#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "SyncNameFilter.h"
#include "TransferSyncHooks.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kStagingMarker = QStringLiteral("/.vek/cache/");

// The copy is made under a hidden name beside the destination, on its file system, which the
// walk and the watcher leave out (gAppPlacementCopyPath), flushed, and renamed into place: a
// kill in the middle leaves no file that the next walk would take for the user's, and the
// next attempt at the same placement writes over what it left. errno tells why it failed.
bool copyBeside(const QString &source, const QString &destination, const BeforeNaming &beforeNaming)
{
    const QString copyPath = gAppPlacementCopyPath(source, destination);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile::remove(copyPath);
    QFile out(copyPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool copied = gAppCopyContents(in, out) && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    if (copied && beforeNaming)
        beforeNaming(copyPath);
    if (copied && ::rename(QFile::encodeName(copyPath).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    const int error = errno;
    QFile::remove(copyPath);
    errno = error;
    return false;
}

// Replaces an existing destination in one step; across file systems the copy is
// committed by a rename, so the destination is the old file or the whole new one.
bool replaceFile(const QString &source, const QString &destination, const BeforeNaming &beforeNaming = {})
{
    bool moved = ::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0;
    int error = moved ? 0 : errno;
    if (error == EXDEV) {
        moved = copyBeside(source, destination, beforeNaming);
        if (moved)
            QFile::remove(source);
        else
            error = errno;
    }
    if (!moved) {
        qWarning().noquote() << QStringLiteral("MoveFileEx Error: %1 ").arg(error) << source << "->" << destination;
        // The caller tells the user why.
        errno = error;
    }
    return moved;
}

QString fileIdOf(const QString &path)
{
    QString id;
    if (!path.isEmpty() && QFileInfo::exists(path))
        gAppGetFileId(path, id);
    return id;
}

void ignoreEntriesOf(const QString &folder, const QString &syncDir, TransferSyncHooks *hooks)
{
    // The list holds item paths ("\docs\a.txt"): the change handler compares those.
    for (const QString &entry : gAppListDirectory(folder)) {
        const QString itemPath = gAppItemPathFromLocal(syncDir, entry);
        if (!itemPath.isNull())
            hooks->addIgnoredPath(itemPath);
    }
}

bool moveFolderInto(const QString &source, const QString &destination, QString &destinationId)
{
    gAppGetFileId(destination, destinationId);
    TransferSyncHooks *hooks = TransferSyncHooks::installed();
    if (!hooks) {
        qDebug() << "no local services hub: the folder" << source << "is not moved now";
        return false;
    }
    SessionServices *session = SessionServices::installed();
    const QString syncDir = session ? session->syncDirPath() : QString();
    ignoreEntriesOf(source, syncDir, hooks);
    const QString target = QFileInfo(destination).absolutePath() + QLatin1Char('/') + QFileInfo(source).fileName();
    const bool moved = gAppShellFileOperation(source, target, QString(), FO_MOVE);
    ignoreEntriesOf(destination, syncDir, hooks);
    return moved;
}

// The source into the destination's place, or into the destination folder.
bool moveInto(const QString &source, const QString &destination, QString &destinationId,
              const BeforeNaming &beforeNaming = {})
{
    if (!QFileInfo(destination).isDir())
        return replaceFile(source, destination, beforeNaming);
    return moveFolderInto(source, destination, destinationId);
}

bool isStagingFile(const QString &path)
{
    return path.contains(kStagingMarker);
}

bool isSameFile(const QString &first, const QString &second)
{
    struct stat a;
    struct stat b;
    return ::lstat(QFile::encodeName(first).constData(), &a) == 0
        && ::lstat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A staging file goes into a free place as a second name of the same file: the staging name
// stays until its transfer goes, after the caller has recorded the download as done. A run
// killed in between finds the destination already naming the staging file and takes it as
// placed, instead of fetching the file again beside its own copy.
bool placeStagingFile(const QString &source, const QString &destination, QString &destinationId,
                      const BeforeNaming &beforeNaming)
{
    if (beforeNaming)
        beforeNaming(source);
    // A taken destination (EEXIST) is replaced by the move, as any other file would be.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
        return true;
    return moveInto(source, destination, destinationId, beforeNaming);
}

} // namespace

namespace {

// The position of the dot that starts the name's extension, or -1: an extension follows the
// last dot and belongs to the last word ("big.bin 0" has none), and a name that is only a
// dot and a word (".profile") has none either.
int extensionDot(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return -1;
    for (int i = dot + 1; i < name.size(); ++i) {
        if (name.at(i).isSpace())
            return -1;
    }
    return dot;
}

} // namespace

QString gAppFreeName(const QString &name, const std::function<bool(const QString &candidate)> &isTaken)
{
    const int dot = extensionDot(name);
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    for (int n = 1;; ++n) {
        // One pass: a "%1" inside a name is text, never read again as a place to fill.
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), extension);
        if (!isTaken(candidate))
            return candidate;
    }
}

QString gAppFreeFileName(const QString &path, const QSet<QString> &alsoTaken)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash);
    return folder + QLatin1Char('/') + gAppFreeName(path.mid(slash + 1), [&](const QString &name) {
               const QString candidate = folder + QLatin1Char('/') + name;
               return alsoTaken.contains(candidate) || QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink();
           });
}

bool gAppMoveFileOverride(const QString &source, const QString &altSource, const QString &destinationIn,
                          const QString &rid, QString &destinationId, QString &finalDestination,
                          bool chooseFreeName, const BeforeNaming &beforeNaming)
{
    QString destination = destinationIn;
    if (isStagingFile(source) && isSameFile(source, destination)) {
        finalDestination = destination;
        return true;
    }
    if (chooseFreeName && QFileInfo::exists(destination))
        destination = gAppFreeFileName(destination);
    finalDestination = destination;

    // A staging file of the client's own cache is what is meant whatever the snapshot says:
    // no database is asked, and the file's id is not read.
    const bool sourceExists = QFileInfo::exists(source);
    if (sourceExists && isStagingFile(source))
        return placeStagingFile(source, destination, destinationId, beforeNaming);

    std::unique_ptr<FSNode> item;
    if (!rid.isEmpty()) {
        UserDatabase database;
        database.getMetadataByrid(rid, item);
    }
    const QString sourceId = fileIdOf(source);
    const bool sameItem = item && !item->fileid.isEmpty() && item->fileid == sourceId;
    if (sourceExists && sameItem)
        return moveInto(source, destination, destinationId);
    if (altSource == destinationIn) {
        qDebug() << "nothing to move:" << destinationIn << "is already the file in place";
        return false;
    }
    if (item && !altSource.isEmpty() && !item->fileid.isEmpty() && item->fileid == fileIdOf(altSource))
        return replaceFile(altSource, destination);
    qDebug() << "nothing moved onto" << destination << ": neither" << source << "nor" << altSource
             << "is the file meant";
    return false;
}
