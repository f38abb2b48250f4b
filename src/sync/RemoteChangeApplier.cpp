#include "RemoteChangeApplier.h"

#include "ExpectedLocalChanges.h"

#include "FSNode.h"
#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "LocalItemMove.h"
#include "MoveOrder.h"
#include "RemoteChange.h"
#include "RemoteMetadataHandler.h"
#include "RemoteMetadataPass.h"
#include "SyncNameFilter.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kActionAdd = QStringLiteral("add");
const QString kActionModify = QStringLiteral("modify");
const QString kActionUpdate = QStringLiteral("update");

quint32 creationTime(const RemoteChange &change)
{
    const QDateTime created = QDateTime::fromString(change.createdTimestamp, Qt::ISODate);
    return created.isValid() ? static_cast<quint32>(created.toSecsSinceEpoch()) : 0;
}

} // namespace

RemoteChangeApplier::RemoteChangeApplier(RemoteMetadataHandler &handler, RemoteMetadataPass &pass,
                                         QStringList &folderIds)
    : _handler(handler)
    , _pass(pass)
    , _folderIds(folderIds)
{
}

RemoteChangeApplier::Parent RemoteChangeApplier::parentOf(const RemoteChange &change)
{
    Parent parent;
    // Only the sync disk's own id means the top: an item without a parent id is not put
    // at the top of the sync folder.
    if (!_pass.syncDiskId().isEmpty() && change.prid == _pass.syncDiskId()) {
        parent.kind = Parent::Top;
        parent.path = RemoteMetadataPass::rootPath();
        return parent;
    }
    parent.rid = change.prid;
    if (change.prid.isEmpty())
        parent.kind = Parent::Missing;
    else if (_refusedRids.contains(change.prid))
        parent.kind = Parent::Refused;
    else {
        // One look-up for a known parent; a second one only tells an unknown parent from a
        // row without a path.
        parent.path = _pass.database().getItemPathByRid(change.prid);
        if (!parent.path.isEmpty())
            parent.kind = Parent::Known;
        else
            parent.kind = _pass.database().isRidExists(change.prid) ? Parent::Missing : Parent::Unknown;
    }
    return parent;
}

RemoteChangeApplier::Outcome RemoteChangeApplier::refuse(const RemoteChange &change, const QString &why)
{
    qWarning().noquote() << QStringLiteral("rid %1 refused: %2").arg(change.rid, why);
    _refusedRids.insert(change.rid);
    return Skipped;
}

RemoteChangeApplier::Outcome RemoteChangeApplier::apply(const RemoteChange &change)
{
    if (change.syncAction != kActionAdd && change.syncAction != kActionModify && change.syncAction != kActionUpdate)
        return Skipped;
    UserDatabase &database = _pass.database();
    std::unique_ptr<FSNode> node;
    database.getMetadataByrid(change.rid, node);
    const bool isUpdate = node && (change.syncAction != kActionAdd || change.syncActionType);
    if (isUpdate) {
        qDebug().noquote() << "Handle remote update or modified ... rid=" << change.rid;
        if (!change.hasPrid || !change.hasRid || !change.hasName) {
            qDebug() << "It's an uncompleted metadata, ignore!";
            return Skipped;
        }
    }
    const QString localId = change.folderLocalId;
    const bool createdHere = !isUpdate && change.isFolder && !localId.isEmpty();
    const Parent parent = createdHere ? Parent() : parentOf(change);
    if (!createdHere && parent.kind == Parent::Unknown)
        return Waiting;

    const Outcome outcome = applyTo(change, node.get(), parent, createdHere ? localId : QString());
    // The run looks these folders' content up on the server; not a folder refused here.
    if (change.isFolder && (change.syncActionType || (!node && change.syncAction == kActionUpdate))
        && !_refusedRids.contains(change.rid))
        _folderIds << change.rid;
    return outcome;
}

RemoteChangeApplier::Outcome RemoteChangeApplier::applyTo(const RemoteChange &change, FSNode *node,
                                                          const Parent &parent, const QString &localId)
{
    if (!localId.isEmpty()) {
        // The local id names the folder the run sent: a place inside the sync folder.
        if (_pass.localPath(localId).isEmpty() || localId == RemoteMetadataPass::rootPath())
            return refuse(change, QStringLiteral("the local id \"%1\" names no folder here").arg(localId));
        qDebug().noquote() << "Merge metadata with local created directory ... " << localId;
        _pass.commitAfterChange();
        emit _handler.metadataMapped(localId, change.rid);
        return Applied;
    }
    if (parent.kind == Parent::Refused)
        return refuse(change, QStringLiteral("its parent %1 was refused").arg(change.prid));
    if (parent.kind == Parent::Missing) {
        qDebug().noquote() << QStringLiteral("prid %1 not exists in db, ignore!").arg(change.prid);
        return Skipped;
    }
    const QString leftOut = leftOutFolderOf(node, parent);
    if (!leftOut.isNull()) {
        // Not synced any more (its row says so): the server's change stays there, and nothing
        // is placed in, changed in or taken out of what may be another account's sync folder.
        return refuse(change, QStringLiteral("%1 is left out of the sync").arg(leftOut));
    }
    if (gAppIsHiddenFolderName(change.fullName())) {
        // A name the sync does not take, from the server either: one row, and nothing changes
        // here (a known item stays where and as it is).
        _pass.writeLog(change.isFolder, RemoteMetadataPass::childItemPath(parent.path, change.fullName()),
                       FileSyncLog::SyncFailed, FileSyncLog::Created, FileSyncLog::hiddenFolderNameNote());
        return refuse(change, QStringLiteral("the name \"%1\" is the hidden folder's").arg(change.fullName()));
    }
    if (node && (change.syncAction != kActionAdd || change.syncActionType))
        return applyUpdate(change, *node, parent);
    return change.isFolder ? createFolder(change, parent) : createFile(change, parent, node);
}

QString RemoteChangeApplier::leftOutFolderOf(const FSNode *node, const Parent &parent)
{
    if (node) {
        const QString at = _pass.leftOutFolderOf(node->is_dir ? node->item_path
                                                              : RemoteMetadataPass::parentItemPath(node->item_path));
        if (!at.isNull())
            return at;
    }
    return _pass.leftOutFolderOf(parent.path);
}

RemoteChangeApplier::Outcome RemoteChangeApplier::applyUpdate(const RemoteChange &change, FSNode &node,
                                                              const Parent &parent)
{
    const QString name = change.fullName();
    if (!gAppIsSafeName(name))
        return refuse(change, QStringLiteral("the name \"%1\" cannot be a local name").arg(name));
    const QString conflictPath = node.file_conflict != 0 ? node.item_path : QString();
    // Renamed or moved where the file system cannot hold it, the item stays where it is and
    // keeps its content (a rename that cannot be made would stop every run at this change).
    const QString target = _pass.localPath(RemoteMetadataPass::childItemPath(parent.path, name));
    if (!target.isEmpty() && !gAppLocalPathFits(target)) {
        const int flag = RemoteMetadataPass::itemName(node.item_path) != name ? FileSyncLog::Renamed
            : node.prid != parent.rid                                          ? FileSyncLog::Moved
                                                                               : FileSyncLog::ChangedFileTransferred;
        _pass.writeLog(change.isFolder, node.item_path, FileSyncLog::SyncFailed, flag,
                       FileSyncLog::pathTooLongError(change.isFolder));
        qWarning().noquote() << QStringLiteral("rid %1 left where it is: %2 is too long for the file system")
                                    .arg(change.rid, target);
        return Skipped;
    }

    // Parked for another item of a swap: its rows go straight to their new place.
    if (_parked.contains(change.rid) && applyToParked(change, node, parent, name) == Failed)
        return Failed;
    // Case-sensitive: "a.txt" and "A.txt" are two names here.
    if (RemoteMetadataPass::itemName(node.item_path) != name
        && applyRename(change, node, name, parent, conflictPath) == Failed)
        return Failed;
    if (node.prid != parent.rid && applyMove(change, node, parent, conflictPath) == Failed)
        return Failed;
    if (!change.isFolder && change.uploadState.toBool())
        applyNewContent(change, node, parent.kind == Parent::Top, conflictPath);
    applyNote(change, node);
    return Applied;
}

QString RemoteChangeApplier::alternativeSource(const QString &rid, const QList<int> &kinds,
                                               const QString &destination) const
{
    for (int kind : kinds) {
        const QString walked = _handler.walkedLocalPath(_pass, rid, kind);
        if (!walked.isEmpty()) {
            return walked;
        }
    }
    return destination;
}

RemoteChangeApplier::Outcome RemoteChangeApplier::applyRename(const RemoteChange &change, FSNode &node,
                                                              const QString &name, const Parent &parent,
                                                              const QString &conflictPath)
{
    const QString oldName = RemoteMetadataPass::itemName(node.item_path);
    qDebug().noquote() << "Handle remote rename file: " << oldName << " >> " << name;
    // Renamed where the item is recorded; a new parent is the move's business.
    const QString parentPath = RemoteMetadataPass::parentItemPath(node.item_path);
    const QString oldItemPath = node.item_path;
    const QString newItemPath = RemoteMetadataPass::childItemPath(parentPath, name);
    const QString oldPath = _pass.localPath(oldItemPath);
    const QString newPath = _pass.localPath(newItemPath);
    // A rename that comes with a move goes straight into the new folder, on disk and in the
    // rows: by way of the old folder, the new name may be another item's there (set aside for
    // it, a folder merged with it, or its rows carried along with the move), or be where the
    // walk found the item renamed and moved already.
    const bool movesToo = node.prid != parent.rid;
    const QString endItemPath = movesToo ? RemoteMetadataPass::childItemPath(parent.path, name) : newItemPath;
    const QString endPath = _pass.localPath(endItemPath);
    if (oldPath.isEmpty() || newPath.isEmpty() || endPath.isEmpty())
        return refuse(change, QStringLiteral("%1 cannot be renamed to \"%2\"").arg(oldItemPath, name));
    const bool inUse = gAppIsFileInUse(oldPath);
    if (!RemoteMetadataPass::hasLocalServices()) {
        qWarning() << "UserManager::sharedInstance().cacheService() is null";
        return Failed;
    }
    _pass.changeOnDisk();
    const QString alternative = alternativeSource(change.rid, {3, 4}, endPath);

    UserDatabase &database = _pass.database();
    if (node.file_conflict != 0) {
        // The local file is the user's version: it keeps its name; the server's comes
        // down under the new one.
        node.item_path = newItemPath;
        node.file_conflict = 0;
        node.file_downloaded = false;
        database.updateMetadata(node);
        database.removeFileSyncLogByItemPath(conflictPath);
        return Applied;
    }
    parkOccupant(endItemPath, change.rid);
    QString fileId;
    if (!gAppMoveLocalItem(oldPath, alternative, endPath, change.rid, fileId)) {
        _pass.writeLog(change.isFolder, oldItemPath, FileSyncLog::SyncFailed, FileSyncLog::Renamed,
                       inUse ? QStringLiteral("程序占用中,重命名失败") : QStringLiteral("重命名失败"));
        return Failed;
    }
    if (!database.remoteMetadataRename(change.rid, oldItemPath, endItemPath)) {
        qWarning() << "Handle remote rename file failed.";
        return Applied;
    }
    if (!fileId.isEmpty())
        node.fileid = fileId;
    node.item_path = endItemPath;
    // The new parent is written with the path: the move is done.
    node.prid = parent.rid;
    node.old_item_path = RemoteMetadataPass::childItemPath(parentPath, oldName);
    refreshWriteTime(node, endPath, oldItemPath);
    recordAtNewPlace(change, node, FileSyncLog::Renamed);
    qDebug() << "Handle remote rename file success.";
    return Applied;
}

RemoteChangeApplier::Outcome RemoteChangeApplier::applyMove(const RemoteChange &change, FSNode &node,
                                                            const Parent &parent, const QString &conflictPath)
{
    qDebug().noquote() << "Handle remote move file: " << node.prid << " >> " << parent.rid;
    const QString oldItemPath = node.item_path;
    const QString newItemPath
        = RemoteMetadataPass::childItemPath(parent.path, RemoteMetadataPass::itemName(oldItemPath));
    const QString oldPath = _pass.localPath(oldItemPath);
    const QString newPath = _pass.localPath(newItemPath);
    if (oldPath.isEmpty() || newPath.isEmpty())
        return refuse(change, QStringLiteral("%1 cannot be moved to %2").arg(oldItemPath, parent.path));
    const bool inUse = gAppIsFileInUse(oldPath);
    if (!RemoteMetadataPass::hasLocalServices()) {
        qWarning() << "UserManager::sharedInstance().cacheService() is null";
        return Failed;
    }
    _pass.changeOnDisk();
    const bool locallyModified = _handler.isLocallyModified(oldItemPath);
    const QString alternative = alternativeSource(change.rid, {4}, newPath);

    UserDatabase &database = _pass.database();
    if (node.file_conflict != 0) {
        // The parent goes with the path, or the next change set would move it again.
        node.item_path = newItemPath;
        node.prid = parent.rid;
        node.file_conflict = 0;
        node.file_downloaded = false;
        database.updateMetadata(node);
        database.removeFileSyncLogByItemPath(conflictPath);
        return Applied;
    }
    parkOccupant(newItemPath, change.rid);
    QString fileId;
    if (!gAppMoveLocalItem(oldPath, alternative, newPath, change.rid, fileId)) {
        _pass.writeLog(change.isFolder, oldItemPath, FileSyncLog::SyncFailed, FileSyncLog::Moved,
                       inUse ? QStringLiteral("程序占用中,移动失败") : QStringLiteral("移动失败"));
        return Failed;
    }
    node.old_item_path = oldItemPath;
    if (!database.remoteMetadataMoveTo(node, parent.rid, locallyModified)) {
        qWarning() << "Handle remote move file failed.";
        return Applied;
    }
    node.prid = parent.rid;
    if (!fileId.isEmpty())
        node.fileid = fileId;
    node.item_path = newItemPath;
    if (!locallyModified)
        refreshWriteTime(node, newPath, oldItemPath);
    recordAtNewPlace(change, node, FileSyncLog::Moved);
    qDebug() << "Handle remote move file success.";
    return Applied;
}

void RemoteChangeApplier::recordAtNewPlace(const RemoteChange &change, const FSNode &node, int flag)
{
    UserDatabase &database = _pass.database();
    database.updateMetadata(node);
    gAppNotifyShellChanged(_pass.syncDir(), node.item_path);
    database.updateSyncerItemPath(change.rid, node.prid, node.item_path);
    _pass.writeLog(change.isFolder, node.item_path, FileSyncLog::Synced, flag);
}

void RemoteChangeApplier::parkOccupant(const QString &itemPath, const QString &rid)
{
    UserDatabase &database = _pass.database();
    const QString occupant = database.getRidByItemPath(itemPath);
    std::unique_ptr<FSNode> row;
    if (occupant.isEmpty() || occupant == rid || !database.getMetadataByrid(occupant, row) || !row)
        return;
    const QString path = _pass.localPath(itemPath);
    QString idThere;
    if (gAppPathTaken(QFileInfo(path)))
        gAppGetFileId(path, idThere);
    const QString parkedName = MoveOrder::temporaryName(RemoteMetadataPass::itemName(itemPath), row->is_dir);
    const QString parked = RemoteMetadataPass::childItemPath(RemoteMetadataPass::parentItemPath(itemPath), parkedName);
    // Recorded, with its rows at the temporary path, and committed before anything moves: a
    // process killed from here on puts it back before its next walk (ParkedItems), which
    // would otherwise take the temporary name for a rename of the user's.
    if (!database.recordParkedItem({occupant, itemPath, parked, QString()})
        || !database.remoteMetadataRename(occupant, itemPath, parked) || !_pass.commitWrites()) {
        qWarning().noquote() << "the rows of rid" << occupant << "could not make room at" << itemPath;
        return;
    }
    _pass.holdWrites();
    // The server has moved it away as well (it holds one item per name): its object steps
    // aside with its rows, and is neither merged with the item nor given a numbered name.
    if (!row->fileid.isEmpty() && row->fileid == idThere) {
        _pass.changeOnDisk();
        const ExpectedLocalChanges::Step aside =
            ExpectedLocalChanges::beforeRename(_pass.syncDir(), path, _pass.localPath(parked));
        if (!gAppShellFileOperation(path, _pass.localPath(parked), QString(), FO_MOVE)) {
            ExpectedLocalChanges::stepFailed(aside);
            qWarning().noquote() << "cannot move" << path << "aside for the item that takes its place";
            database.remoteMetadataRename(occupant, parked, itemPath);
            database.removeParkedItem(occupant);
            return;
        }
    }
    qDebug().noquote() << "rid" << occupant << "waits at" << parked << "for its own change";
    _parked.insert(occupant, itemPath);
}

RemoteChangeApplier::Outcome RemoteChangeApplier::applyToParked(const RemoteChange &change, FSNode &node,
                                                                const Parent &parent, const QString &name)
{
    const QString parkedItemPath = node.item_path;
    const QString wasAt = _parked.value(change.rid);
    const QString itemPath = RemoteMetadataPass::childItemPath(parent.path, name);
    const QString path = _pass.localPath(itemPath);
    if (path.isEmpty())
        return refuse(change, QStringLiteral("%1 cannot be placed at \"%2\"").arg(parkedItemPath, itemPath));
    if (!RemoteMetadataPass::hasLocalServices()) {
        qWarning() << "UserManager::sharedInstance().cacheService() is null";
        return Failed;
    }
    _pass.changeOnDisk();
    // Where the walk found the item, if it moved it here; otherwise at the parked path.
    const QString source = alternativeSource(change.rid, {3, 4}, path);
    const int flag = RemoteMetadataPass::itemName(wasAt) != name ? FileSyncLog::Renamed : FileSyncLog::Moved;
    parkOccupant(itemPath, change.rid);
    // Where it goes, recorded before it goes: a process killed before its rows follow finds it
    // there.
    UserDatabase &database = _pass.database();
    if (!database.recordParkedItem({change.rid, wasAt, parkedItemPath, itemPath}) || !_pass.commitWrites()) {
        qWarning().noquote() << "cannot record where the parked rid" << change.rid << "goes";
        return Failed;
    }
    _pass.holdWrites();
    QString fileId;
    if (!gAppMoveLocalItem(_pass.localPath(parkedItemPath), source, path, change.rid, fileId)) {
        _pass.writeLog(change.isFolder, itemPath, FileSyncLog::SyncFailed, flag,
                       flag == FileSyncLog::Renamed ? QStringLiteral("重命名失败") : QStringLiteral("移动失败"));
        return Failed;
    }
    if (!database.remoteMetadataRename(change.rid, parkedItemPath, itemPath)) {
        qWarning() << "Handle remote rename of parked rows failed.";
        return Applied;
    }
    _parked.remove(change.rid);
    database.removeParkedItem(change.rid);
    if (!fileId.isEmpty())
        node.fileid = fileId;
    node.item_path = itemPath;
    node.prid = parent.rid;
    refreshWriteTime(node, path, wasAt);
    recordAtNewPlace(change, node, flag);
    return Applied;
}

void RemoteChangeApplier::applyNewContent(const RemoteChange &change, FSNode &node, bool topLevel,
                                          const QString &conflictPath)
{
    qDebug() << "Handle remote file modified ...";
    const qint64 version = change.fileVersion.toLongLong();
    if (version <= node.file_revision)
        return;
    const qint64 size = change.size.toLongLong();
    UserDatabase &database = _pass.database();
    if (node.file_conflict == 0 && size >= 0) {
        // The row takes the server's size and revision but keeps the checksum and time of the
        // content last synced here: the download step compares the local file with those
        // before it replaces it (a file changed here is kept and recorded as a conflict
        // there), and until it has, the walk reports no edit of the file (an unfinished
        // download is still owed at the next start, not sent back).
        qDebug() << "File is normal, must download.";
        node.file_downloaded = false;
        if (!topLevel) {
            database.updateUnsyncedItem(node.item_path, 0, 1);
            gAppNotifyShellChanged(_pass.syncDir(), node.item_path);
        }
    } else {
        qDebug().noquote() << "File is in conflict, not downloaded:" << conflictPath << node.item_path;
    }
    node.file_revision = static_cast<int>(version);
    node.file_size = size;
    database.updateMetadata(node);
}

void RemoteChangeApplier::applyNote(const RemoteChange &change, FSNode &node)
{
    const QString note = change.note;
    if (note == node.note)
        return;
    qDebug().noquote() << "Handle remote note changed ..." << note;
    node.note = note;
    _pass.database().updateMetadata(node);
}

void RemoteChangeApplier::refreshWriteTime(FSNode &node, const QString &localPath,
                                           const QString &previousItemPath) const
{
    if (_handler.isLocallyModified(node.item_path) || _handler.isLocallyModified(previousItemPath))
        return;
    const QFileInfo info(localPath);
    if (!gAppPathTaken(info) || gAppWriteTime(info) == node.last_modified)
        return;
    if (!node.is_dir
        && (info.size() != node.file_size || QString::fromLatin1(gAppFileChecksum(localPath)) != node.file_checksum))
        return;
    node.last_modified = gAppWriteTime(info);
}

bool RemoteChangeApplier::placeNewItem(const RemoteChange &change, const Parent &parent, bool isDir,
                                       QString &itemPath, QString &path)
{
    const QString name = change.fullName();
    if (!gAppIsSafeName(name)) {
        refuse(change, QStringLiteral("the name \"%1\" cannot be a local name").arg(name));
        return false;
    }
    itemPath = RemoteMetadataPass::childItemPath(parent.path, name);
    path = _pass.localPath(itemPath);
    if (path.isEmpty()) {
        refuse(change, QStringLiteral("%1 lies outside the sync folder").arg(itemPath));
        return false;
    }
    if (!gAppLocalPathFits(path)) {
        _pass.writeLog(isDir, itemPath, FileSyncLog::SyncFailed, FileSyncLog::Created,
                       FileSyncLog::pathTooLongError(isDir));
        refuse(change, QStringLiteral("%1 is too long for the file system").arg(path));
        return false;
    }
    return true;
}

RemoteChangeApplier::Outcome RemoteChangeApplier::createFolder(const RemoteChange &change, const Parent &parent)
{
    UserDatabase &database = _pass.database();
    if (!database.getItemPathByRid(change.rid).isEmpty())
        return Skipped;
    // What the server holds in a folder that cannot be placed cannot be placed either: refused
    // with it.
    QString itemPath;
    QString path;
    if (!placeNewItem(change, parent, true, itemPath, path))
        return Skipped;
    qDebug().noquote() << "Handle remote create directory ... " << itemPath;
    if (!RemoteMetadataPass::hasLocalServices())
        return Failed;
    _pass.changeOnDisk();

    const QFileInfo info(path);
    // A link is not the folder: what the sync puts in it would land outside the sync folder.
    const bool present = info.isDir() && !info.isSymLink();
    ExpectedLocalChanges::Step making;
    if (!present && !gAppPathTaken(info))
        making = ExpectedLocalChanges::beforeMaking(_pass.syncDir(), path);
    if (!present && (gAppPathTaken(info) || !QDir().mkdir(path))) {
        ExpectedLocalChanges::stepFailed(making);
        qWarning().noquote() << "cannot make the folder" << path << "(its name is taken)";
        // What the server holds in it cannot be placed either.
        _refusedRids.insert(change.rid);
        return Applied;
    }
    FSNode folder(itemPath, true);
    folder.rid = change.rid;
    folder.prid = parent.rid;
    folder.last_modified = creationTime(change);
    folder.note = change.note;
    gAppGetFileId(path, folder.fileid);
    database.updateMetadata(folder);
    _pass.writeLog(true, itemPath, FileSyncLog::Synced, FileSyncLog::Created);
    return Applied;
}

RemoteChangeApplier::Outcome RemoteChangeApplier::createFile(const RemoteChange &change, const Parent &parent,
                                                             const FSNode *known)
{
    UserDatabase &database = _pass.database();
    if (known && known->file_conflict >= 1) {
        qDebug().noquote() << QStringLiteral("It's an conflicted rid %1, ignore!").arg(change.rid);
        return Skipped;
    }
    if (change.name.isEmpty()) {
        qDebug().noquote() << QStringLiteral("It's an empty file of rid %1, ignore!").arg(change.rid);
        return Skipped;
    }
    // Refused before anything is recorded: no row, so no download step fetches it. The server
    // names the item again only with a later change of it (a new version, name or place), and
    // only then is it judged again.
    QString itemPath;
    QString path;
    if (!placeNewItem(change, parent, false, itemPath, path))
        return Skipped;
    bool versionRead = false;
    int version = change.fileVersion.toInt(&versionRead);
    if (!versionRead)
        version = 1;
    const qint64 size = change.size.toLongLong();

    FSNode record(itemPath, false);
    if (known) {
        if (known->file_revision == version && known->file_downloaded) {
            qDebug().noquote() << "Remote created file has been downloaded last time, ignore! " << itemPath;
            return Skipped;
        }
        record = *known;
        if (known->file_size == size) {
            record.file_revision = version;
            refreshWriteTime(record, _pass.localPath(record.item_path), QString());
            database.updateMetadata(record);
            database.setFileTransferred(change.rid, size);
            _pass.writeLog(false, record.item_path, FileSyncLog::Synced, FileSyncLog::Created);
        }
    }
    qDebug().noquote() << "Handle remote created file ..." << record.item_path;
    if (!RemoteMetadataPass::hasLocalServices())
        return Failed;
    record.rid = change.rid;
    record.prid = parent.rid;
    record.file_size = size;
    record.file_revision = version;
    if (change.uploadState.toBool() && size > 0) {
        // Downloaded by the run's download step, which keeps a local file of that name that
        // the snapshot never saw (a conflict: both versions stay).
        record.file_downloaded = false;
        record.note = change.note;
        const bool unsynced = parent.kind != Parent::Top;
        _pass.write([record, unsynced](UserDatabase &database) {
            database.updateMetadata(record);
            if (unsynced)
                database.updateUnsyncedItem(record.item_path, 0, 1);
        });
        if (unsynced)
            gAppNotifyShellChanged(_pass.syncDir(), record.item_path);
        return Applied;
    }
    return createPlaceholder(change, record);
}

RemoteChangeApplier::Outcome RemoteChangeApplier::createPlaceholder(const RemoteChange &change, FSNode &record)
{
    const QString path = _pass.localPath(record.item_path);
    if (path.isEmpty() || gAppPathTaken(QFileInfo(path)))
        return Applied;
    _pass.changeOnDisk();
    const ExpectedLocalChanges::Step making = ExpectedLocalChanges::beforeMaking(_pass.syncDir(), path);
    qDebug().noquote() << "Try handle remote created uncompleted file ..." << path;
    QFile file(path);
    // Never truncates: a file made meanwhile under that name stays as it is.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        ExpectedLocalChanges::stepFailed(making);
        return Applied;
    }
    record.stamp = LocalItemStamp::ofOpenFile(file.handle());
    file.close();
    const QFileInfo info(path);
    record.file_downloaded = true;
    record.note = change.note;
    record.file_checksum = QString::fromLatin1(gAppFileChecksum(path));
    record.last_modified = gAppWriteTime(info);
    gAppGetFileId(path, record.fileid);
    _pass.write([record](UserDatabase &database) { database.updateMetadata(record); });
    _pass.writeLog(false, record.item_path, FileSyncLog::Synced, FileSyncLog::Created);
    qDebug().noquote() << "Handle remote created uncompleted file success ..." << path;
    return Applied;
}
