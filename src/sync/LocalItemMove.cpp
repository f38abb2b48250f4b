#include "LocalItemMove.h"

#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "ExpectedLocalChanges.h"
#include "LocalChangeIgnoreList.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

QString fileIdOf(const QString &path)
{
    QString id;
    if (gAppPathTaken(path))
        gAppGetFileId(path, id);
    return id;
}

bool isRecordedObject(const QString &path, const FSNode *record)
{
    return record && gAppHoldsLocalItem(path, record->fileid);
}

// Moves within the sync folder on behalf of the server. Each rename is recorded with the
// login's expected changes first, so the change handler does not send it back.
class LocalMover
{
public:
    LocalMover(const QString &syncDir, UserDatabase &database, LocalChangeIgnoreList *ignoreList)
        : _syncDir(syncDir)
        , _database(database)
        , _ignoreList(ignoreList)
    {
    }

    bool place(const QString &from, const QString &destination, QString &fileIdOut)
    {
        if (from == destination)
            return true;
        if (!gAppPathTaken(destination))
            return move(from, destination);
        if (!_ignoreList) {
            qWarning().noquote() << "the local services of the login are gone; nothing moved onto" << destination;
            return false;
        }
        if (gAppIsRealFolder(from) && gAppIsRealFolder(destination)) {
            fileIdOut = fileIdOf(destination);
            return mergeFolder(from, destination);
        }
        if (!moveAside(destination))
            return false;
        return move(from, destination);
    }

private:
    bool move(const QString &from, const QString &to)
    {
        const ExpectedLocalChanges::Step rename = ExpectedLocalChanges::beforeRename(_syncDir, from, to);
        if (gAppShellFileOperation(from, to, QString(), FO_MOVE))
            return true;
        ExpectedLocalChanges::stepFailed(rename);
        qCritical().noquote() << "cannot move" << from << "to" << to;
        return false;
    }

    // Entries of from go into into; where a name is taken, folders merge and anything else
    // keeps both under a free name. from is removed only once it is empty.
    bool mergeFolder(const QString &from, const QString &into)
    {
        bool allMoved = true;
        for (const QString &entry : gAppListDirectory(from)) {
            const QString target = into + QLatin1Char('/') + QFileInfo(entry).fileName();
            if (!gAppPathTaken(target)) {
                allMoved = move(entry, target) && allMoved;
            } else if (gAppIsRealFolder(entry) && gAppIsRealFolder(target)) {
                allMoved = mergeFolder(entry, target) && allMoved;
            } else {
                const QString freeName = gAppFreeLocalName(target);
                qDebug().noquote() << "both kept:" << target << "and" << freeName;
                allMoved = move(entry, freeName) && allMoved;
            }
        }
        const ExpectedLocalChanges::Step removal = ExpectedLocalChanges::beforeRemoval(_syncDir, from);
        if (allMoved && QDir().rmdir(from))
            return true;
        ExpectedLocalChanges::stepFailed(removal);
        qCritical().noquote() << "the merged folder keeps entries that could not be moved:" << from;
        return false;
    }

    // Moves the occupant of destination out of the way. A synced item that the user moved
    // there (its row records another place: a move the server has not taken) goes back to the
    // place its row records, where the server holds it, and so, first, does such an item in
    // its way; where that place cannot be had, to a free name, its row staying where the
    // server holds it, so that the next walk sends the move as the user's. A row is never
    // moved to a place the server does not hold. An item recorded at destination takes its
    // rows to the free name; one never synced becomes an unsynced item there.
    bool moveAside(const QString &destination, int depth = 0)
    {
        const QString itemPath = gAppItemPathFromLocal(_syncDir, destination);
        QString rid;
        const QString recorded = placeRecordedElsewhere(destination, rid);
        QString aside = recorded.isEmpty() ? QString() : placeBack(recorded, depth);
        if (aside.isEmpty())
            aside = gAppFreeLocalName(destination);
        if (!move(destination, aside)) {
            qCritical().noquote() << "cannot move the occupant of" << destination << "aside; nothing moved onto it";
            return false;
        }
        const QString newItemPath = gAppItemPathFromLocal(_syncDir, aside);
        if (!recorded.isEmpty())
            qInfo().noquote() << "moved out of the way of the server's item:" << itemPath << "->" << newItemPath
                              << "; the server holds it at" << recorded;
        else if (!rid.isEmpty())
            _database.remoteMetadataRename(rid, itemPath, newItemPath);
        else
            _database.updateUnsyncedItem(newItemPath,
                                         static_cast<quint32>(QFileInfo(aside).lastModified().toSecsSinceEpoch()), 0);
        return true;
    }

    // The item path the row of the synced item at path records, when it is another one (the
    // user moved the item there); empty otherwise. rid: the item's server id, empty when it
    // was never synced.
    QString placeRecordedElsewhere(const QString &path, QString &rid) const
    {
        QString prid;
        _database.getRidPridByFileId(fileIdOf(path), rid, prid);
        const QString recorded = rid.isEmpty() ? QString() : _database.getItemPathByRid(rid);
        return recorded == gAppItemPathFromLocal(_syncDir, path) ? QString() : recorded;
    }

    // The local path of the recorded place an item goes back to: free, or freed by sending
    // back the item the user moved there in turn; empty when it cannot be had.
    QString placeBack(const QString &recorded, int depth)
    {
        constexpr int kMostItemsSentBack = 16;
        const QString path = gAppLocalPathFromItem(_syncDir, recorded);
        if (path.isNull())
            return QString();
        if (!gAppPathTaken(path))
            return path;
        QString rid;
        if (depth >= kMostItemsSentBack || placeRecordedElsewhere(path, rid).isEmpty())
            return QString();
        return moveAside(path, depth + 1) && !gAppPathTaken(path) ? path : QString();
    }

    const QString _syncDir;
    UserDatabase &_database;
    LocalChangeIgnoreList *_ignoreList;
};

} // namespace

bool gAppHoldsLocalItem(const QString &path, const QString &fileId)
{
    return !fileId.isEmpty() && !path.isNull() && gAppPathTaken(path) && fileIdOf(path) == fileId;
}

QString gAppFreeLocalName(const QString &path, const std::function<bool(const QString &)> &alsoTaken)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int counter = 1;; ++counter) {
        // Joined piece by piece: a "%" in a name must not be taken for a placeholder.
        const QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('(') + QString::number(counter)
            + QLatin1Char(')') + suffix;
        if (!gAppPathTaken(candidate) && !(alsoTaken && alsoTaken(candidate)))
            return candidate;
    }
}

bool gAppMoveLocalItem(const QString &source, const QString &alternative, const QString &destination,
                       const QString &rid, QString &fileIdOut)
{
    const QString syncDir = gAppSessionSyncDir(__func__);
    if (syncDir.isEmpty())
        return false;
    UserDatabase database(gAppUserDatabasePathOf(syncDir));
    std::unique_ptr<FSNode> record;
    database.getMetadataByrid(rid, record);
    LocalMover mover(syncDir, database, LocalChangeIgnoreList::installed());

    if (isRecordedObject(source, record.get()))
        return mover.place(source, destination, fileIdOut);
    // Not at its recorded place: missing, replaced by another object, or never recorded.
    if (alternative == destination)
        return true;
    if (isRecordedObject(alternative, record.get()))
        return mover.place(alternative, destination, fileIdOut);
    return true;
}
