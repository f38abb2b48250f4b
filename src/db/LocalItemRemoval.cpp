#include "LocalItemRemoval.h"

#include "FileOperations.h"
#include "FileSystemHelpers.h"
#include "UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

#include <memory>

namespace {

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

// The server's word is not enough to destroy local data: the item goes to the desktop
// trash, where the user can take it back. Only where no trash can take it (a file system
// without a trash folder the user may create) is it deleted.
bool moveToTrashOrDelete(const QString &path)
{
    // Qt makes the trash inside the user's data folder but not that folder itself, which a
    // fresh account may not have yet.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (QFile::moveToTrash(path))
        return true;
    qWarning().noquote() << QStringLiteral("The trash cannot take \"%1\"; it is deleted for good.").arg(path);
    return FileOperations::remove(path);
}

bool removePresentItem(const QString &path)
{
    if (path.isEmpty() || !isPresent(QFileInfo(path)))
        return false;
    return moveToTrashOrDelete(path);
}

} // namespace

bool gAppRemoveLocalPath(const QString &path, const QString &rid)
{
    if (rid.isEmpty())
        return removePresentItem(path);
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
    return removePresentItem(path);
}
