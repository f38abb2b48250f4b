#include "FoldersLeftOutRecord.h"

#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "LoggedFailures.h"
#include "SnapshotWriteQueue.h"
#include "UserDatabase.h"

#include <QDebug>

FoldersLeftOutRecord::FoldersLeftOutRecord(UserDatabase &database, SnapshotWriteQueue &writes,
                                           LoggedFailures &failures)
    : _database(database)
    , _writes(writes)
    , _failures(failures)
{
    for (const UserDatabase::LeftOutFolder &folder : _database.leftOutFolders()) {
        // Its rows went (the server deleted it, or a folder above it): nothing is left out.
        if (_database.getItemPathByRid(folder.rid).isEmpty())
            _database.removeLeftOutFolder(folder.rid);
        else
            _recorded.insert(folder.rid, folder.rejoined);
    }
}

void FoldersLeftOutRecord::noteLeftOut(const QString &rid)
{
    _met.insert(rid);
    const auto known = _recorded.constFind(rid);
    if (known != _recorded.cend() && !known.value()) {
        // Back here (put back from the trash, with the other sync folder's hidden folder).
        dropRowOfDeletedHere(rid);
        return;
    }
    _recorded.insert(rid, false);
    // The server's changes in it are passed over from the revision the run's request carries.
    const int revision = _database.syncRevision();
    _writes.add([rid, revision](UserDatabase &database) { return database.recordLeftOutFolder(rid, revision); });
}

void FoldersLeftOutRecord::noteSyncedAgain(const QString &rid)
{
    const auto known = _recorded.find(rid);
    if (known == _recorded.end() || known.value())
        return;
    qInfo().noquote() << "a folder left out of the sync is synced again; the server's changes in it follow:" << rid;
    known.value() = true;
    dropRowOfDeletedHere(rid);
    _writes.add([rid](UserDatabase &database) { return database.setLeftOutFolderRejoined(rid); });
}

void FoldersLeftOutRecord::keep(FSNodeMap &removed, bool fullWalk, const QString &rootPath)
{
    const QString leftOutRow = FileSyncLog::syncedFolderBecameOtherSyncFolderNote();
    for (auto folder = _recorded.cbegin(); folder != _recorded.cend(); ++folder) {
        if (folder.value())
            continue;
        // Not found at its place (renamed or moved while left out, or not met by this walk):
        // neither it nor anything recorded in it is removed.
        const QString itemPath = _database.getItemPathByRid(folder.key());
        if (itemPath.isEmpty())
            continue;
        // Gone while no walk of this process knew of it (the client was not running): a whole
        // walk meets it wherever it is, and nothing stands at its place.
        if (fullWalk && !_met.contains(folder.key()) && !gAppPathTaken(gAppLocalPathFromItem(rootPath, itemPath))
            && _failures.contains(itemPath, leftOutRow)) {
            _failures.drop(itemPath, leftOutRow);
            logDeletedHere(folder.key());
        }
        if (removed.remove(itemPath))
            qInfo().noquote() << "left out of the sync, not removed:" << itemPath;
        const QString inside = itemPath + QLatin1Char('\\');
        for (auto gone = removed.lowerBound(inside); gone != removed.end() && gone.key().startsWith(inside);)
            gone = removed.erase(gone);
    }
}

bool FoldersLeftOutRecord::wentFromHere(const QString &rid, const QString &localPath) const
{
    if (rid.isEmpty() || gAppPathTaken(localPath) || _met.contains(rid))
        return false;
    const auto recorded = _recorded.constFind(rid);
    return recorded != _recorded.cend() && !recorded.value();
}

void FoldersLeftOutRecord::logDeletedHere(const QString &rid)
{
    const QString itemPath = _database.getItemPathByRid(rid);
    if (itemPath.isEmpty())
        return;
    qWarning().noquote() << "a folder left out of the sync went from here; the server keeps it:" << itemPath;
    _failures.write(itemPath, true, FileSyncLog::leftOutFolderDeletedHereNote(), LoggedFailures::Row::Once);
}

void FoldersLeftOutRecord::dropRowOfDeletedHere(const QString &rid)
{
    const QString itemPath = _database.getItemPathByRid(rid);
    if (!itemPath.isEmpty() && _failures.contains(itemPath, FileSyncLog::leftOutFolderDeletedHereNote()))
        _failures.drop(itemPath, FileSyncLog::leftOutFolderDeletedHereNote());
}
