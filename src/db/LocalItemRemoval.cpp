#include "LocalItemRemoval.h"

#include "ExpectedLocalChanges.h"
#include "FileOperations.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

#include <memory>

namespace {

const QString kHiddenFolder = QStringLiteral(".vek");
// Inside the hidden folder, which the walker and the watcher never sync.
const QString kSyncTrashFolder = QStringLiteral("回收站");
// Removals of one second share a folder; a name taken there moves on to "<time> (2)", ….
constexpr int kMaxTrashFolderTries = 100;

bool isPresent(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// Whether the item at path is the one the snapshot row recorded. An item whose id cannot
// be read is not known to be the recorded one.
bool isRecordedItem(const QString &path, const FSNode &recorded)
{
    QString currentId;
    const bool idRead = gAppGetFileId(path, currentId);
    // A row without a file id is a server item that never existed here: whatever lies at
    // its path now was made locally and must survive the server's delete.
    if (recorded.fileid.isEmpty())
        return !idRead;
    return idRead && currentId == recorded.fileid;
}

// The relative path of an item below folder ("docs/a.txt"); empty for the folder itself,
// for anything outside it and for anything inside its hidden folder.
QString pathBelow(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || !gAppIsSubPath(folder, path))
        return QString();
    const QString relative = QDir(folder).relativeFilePath(path);
    if (relative.isEmpty() || relative == QLatin1String(".") || relative.startsWith(QLatin1String(".."))
        || relative == kHiddenFolder || relative.startsWith(kHiddenFolder + QLatin1Char('/')))
        return QString();
    return relative;
}

// The sync folder the item lies in: the one whose hidden folder holds the database, else
// the signed-in session's. Empty when neither holds the item.
QString syncFolderOf(const QString &path, const UserDatabase *database)
{
    QStringList candidates;
    if (database && !database->databasePath().isEmpty()) {
        const QFileInfo databaseFile(database->databasePath());
        if (databaseFile.dir().dirName() == kHiddenFolder)
            candidates << QFileInfo(databaseFile.absolutePath()).absolutePath();
    }
    if (SessionServices *services = SessionServices::installed())
        candidates << services->syncDirPath();
    for (const QString &candidate : qAsConst(candidates)) {
        if (!pathBelow(QDir::cleanPath(candidate), QDir::cleanPath(path)).isEmpty())
            return QDir::cleanPath(candidate);
    }
    return QString();
}

// Removes the folders a failed move into the trash made, up to the trash folder's parent;
// only empty ones go.
void removeEmptyFolders(const QString &from, const QString &stopAt)
{
    for (QString folder = from; folder.startsWith(stopAt + QLatin1Char('/')); folder = QFileInfo(folder).path()) {
        if (!QDir().rmdir(folder))
            return;
    }
}

// Moves the item into "<sync folder>/.vek/回收站/<time>/<its relative path>" by a rename, so
// it stays on its own file system and nothing is copied. The hidden folder is never made
// here: without it the folder is not a sync folder.
bool moveToSyncFolderTrash(const QString &path, const QString &syncDir)
{
    const QString relative = pathBelow(syncDir, path);
    const QString hidden = syncDir + QLatin1Char('/') + kHiddenFolder;
    if (relative.isEmpty() || !gAppIsRealFolder(hidden))
        return false;
    const QString trash = hidden + QLatin1Char('/') + kSyncTrashFolder;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    for (int n = 1; n <= kMaxTrashFolderTries; ++n) {
        const QString name = n == 1 ? stamp : QStringLiteral("%1 (%2)").arg(stamp).arg(n);
        const QString folder = trash + QLatin1Char('/') + name;
        const QString target = folder + QLatin1Char('/') + relative;
        const QString parent = QFileInfo(target).path();
        // A taken name, or a file where a folder of the path should be: the next folder.
        if (gAppPathTaken(target) || !QDir().mkpath(parent))
            continue;
        if (QDir().rename(path, target)) {
            qWarning().noquote() << QStringLiteral("The desktop trash cannot take \"%1\"; it is kept in \"%2\".")
                                        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target));
            return true;
        }
        removeEmptyFolders(parent, hidden);
        return false;
    }
    return false;
}

// Whether the trash of the user's data folder is there (made when missing, as Qt would).
// Qt falls back to it for items of other file systems too, and where it cannot make it,
// Qt 5.15 "trashes" the item into "files" of the working directory: without it the desktop
// trash is not used at all.
bool homeTrashIsThere()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt makes the trash inside the data folder but not that folder itself, which a fresh
    // account may not have yet.
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    if (!QFileInfo(trash).isDir() && QDir().mkdir(trash))
        QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(trash).isDir();
}

// The server's word is not enough to destroy local data: the item goes to the desktop
// trash, or else to the sync folder's own trash, where the user can take it back. Where
// neither can take it, it stays and is recorded as not synced.
bool moveToTrash(const QString &path, UserDatabase *database)
{
    if (homeTrashIsThere() && QFile::moveToTrash(path))
        return true;
    const QString syncDir = syncFolderOf(path, database);
    if (moveToSyncFolderTrash(path, syncDir))
        return true;
    qWarning().noquote()
        << QStringLiteral("Neither the desktop trash nor the sync folder's trash can take \"%1\"; it stays.")
               .arg(QDir::toNativeSeparators(path));
    const QString itemPath = gAppItemPathFromLocal(syncDir, path);
    if (database && database->isOpen() && !itemPath.isEmpty() && itemPath != QLatin1String("\\"))
        database->updateUnsyncedItem(itemPath, gAppWriteTime(QFileInfo(path)), 0);
    return false;
}

bool removePresentItem(const QString &path, UserDatabase *database)
{
    if (path.isEmpty() || !isPresent(QFileInfo(path)))
        return false;
    // The watcher reports the item gone: the engine's own removal, not the user's.
    const QString syncDir = syncFolderOf(path, database);
    ExpectedLocalChanges::Step removal;
    if (!syncDir.isEmpty())
        removal = ExpectedLocalChanges::beforeRemoval(syncDir, path);
    if (moveToTrash(path, database))
        return true;
    ExpectedLocalChanges::stepFailed(removal);
    return false;
}

} // namespace

bool gAppRemoveLocalPath(const QString &path, const QString &rid)
{
    if (rid.isEmpty())
        return removePresentItem(path, nullptr);
    UserDatabase database;
    return gAppRemoveLocalPath(path, rid, database);
}

bool gAppRemoveLocalPath(const QString &path, const QString &rid, UserDatabase &database)
{
    if (path.isEmpty() || !isPresent(QFileInfo(path)))
        return false;
    if (!rid.isEmpty()) {
        // Without the snapshot nothing tells whether the item is the one the server meant.
        if (!database.isOpen()) {
            qWarning().noquote() << QStringLiteral("No user database to check \"%1\" against; it stays.").arg(path);
            return false;
        }
        std::unique_ptr<FSNode> recorded;
        database.getMetadataByrid(rid, recorded);
        // No row: the item was never synced, so the server's delete cannot mean it. It
        // stays, and the delete counts as done, as for an item replaced since it was recorded.
        if (!recorded || !isRecordedItem(path, *recorded))
            return true;
    }
    return removePresentItem(path, &database);
}

bool gAppDeleteStagingFile(const QString &path)
{
    const QFileInfo info(path);
    if (!isPresent(info))
        return false;
    // Only the client's own scratch files, which live in a hidden folder: this deletion
    // never reaches the user's items.
    const QString hiddenFolderPart = QLatin1Char('/') + kHiddenFolder + QLatin1Char('/');
    const bool inHiddenFolder = QDir::cleanPath(info.absoluteFilePath()).contains(hiddenFolderPart);
    if (!inHiddenFolder || gAppIsRealFolder(info)) {
        qWarning().noquote() << QStringLiteral("\"%1\" is not a staging file; it is not deleted.").arg(path);
        return false;
    }
    return FileOperations::remove(path);
}
