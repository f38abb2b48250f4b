#include "DirWalker.h"

#include "AppPaths.h"
#include "FileObjectId.h"
#include "FileSystemHelpers.h"
#include "FolderChildren.h"
#include "FolderLookahead.h"
#include "FoldersLeftOutRecord.h"
#include "IdentityByPlace.h"
#include "ItemPath.h"
#include "LocalRemovals.h"
#include "MoveOrder.h"
#include "ParkedItems.h"
#include "RemoteMetadataPass.h"
#include "SessionServices.h"
#include "SettledChecksum.h"
#include "SettledChecksumBatch.h"
#include "SnapshotWriteQueue.h"
#include "SyncNameFilter.h"
#include "SyncOutcomeWriter.h"
#include "SyncPaths.h"
#include "UnsyncedItemsWriter.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>

namespace {

const QChar kSeparator = QLatin1Char('\\');
const QString kRoot = QStringLiteral("\\");
const QString kHiddenFolder = QStringLiteral(".vek");
// A walk of more unsynced folders than this reads all rows at once.
constexpr int kFoldersLoadedOnDemand = 100;
// The time an unsynced row of a removal carries.
constexpr quint32 kRemovalTime = 1;
// Longer local paths are checked name by name (the file system's limits).
constexpr int kShortPathBytes = 255;

QString childItemPath(const QString &folderItemPath, const QString &name)
{
    return RemoteMetadataPass::childItemPath(folderItemPath, name);
}

QString parentItemPath(const QString &itemPath)
{
    const int separator = itemPath.lastIndexOf(kSeparator);
    return separator <= 0 ? kRoot : itemPath.left(separator);
}

QString itemName(const QString &itemPath)
{
    return itemPath.mid(itemPath.lastIndexOf(kSeparator) + 1);
}

bool isWithoutSuffix(const QString &itemPath)
{
    return gAppIsWithoutSuffix(itemName(itemPath));
}

bool isShortcut(const QString &name)
{
    return name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive);
}

// What the node records of a file's content: the settled checksum with its size and time,
// and the stamp of the file as it was read.
void setContent(FSNode &node, const SettledChecksum &settled)
{
    node.file_checksum = settled.checksum();
    node.file_size = settled.size();
    node.last_modified = settled.lastModified();
    node.stamp = settled.stamp();
}

QUuid readEntryId(const QByteArray &nativePath, const FileStatus &status)
{
    const QByteArray id = FileObjectId::getOrCreate(nativePath, status.info());
    return id.size() == 16 ? QUuid::fromRfc4122(id) : QUuid();
}

qint64 epochMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 clockMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

DirWalker::DirWalker(const QString &rootPath)
    : _rootPath(QDir::cleanPath(rootPath))
{
    // The result goes to the engine's thread.
    qRegisterMetaType<WalkResult>("WalkResult");
}

DirWalker::~DirWalker()
{
    quit();
    wait();
}

void DirWalker::setBeforeWalk(std::function<void()> step)
{
    QMutexLocker lock(&_beforeWalkMutex);
    _beforeWalk = std::move(step);
}

void DirWalker::runBeforeWalk()
{
    QMutexLocker lock(&_beforeWalkMutex);
    if (_beforeWalk)
        _beforeWalk();
}

void DirWalker::run()
{
    _result = WalkResult();
    _waiting.clear();
    _settledAt = 0;
    _settledAtMs.store(0);
    _look.beginWalk();
    {
        QMutexLocker lock(&_movedOnServerMutex);
        _movedOnServerInWalk = _movedOnServer;
    }
    const qint64 started = clockMs();
    qDebug().noquote() << "start time: " << started;

    if (!isSyncFolderPresent()) {
        qCritical().noquote() << "the sync folder or its hidden folder is missing; nothing is walked:" << _rootPath;
        emit syncFolderUnavailable(_rootPath);
        return;
    }
    runBeforeWalk();
    // A download an earlier process put in place without recording it is the server's
    // version, not a new local file: recorded before the walk compares the folder with the
    // snapshot.
    SyncOutcomeWriter::takeUpPlacedDownloads(gAppUserDatabasePathOf(_rootPath), _rootPath);
    _database = std::make_unique<UserDatabase>(gAppUserDatabasePathOf(_rootPath));
    // Noted before the walk reads what is marked: a mark recorded later is left for the next.
    _result.marksWalkedUpTo = _database->unsyncedMarkCounter();
    // An item an earlier process set aside for another that takes its place goes back before
    // the walk, which would otherwise take the temporary name for a rename of the user's.
    ParkedItems::takeBack(*_database, _rootPath);
    _writes = std::make_unique<SnapshotWriteQueue>(*_database);
    _confirmations = std::make_unique<SnapshotWriteQueue>(*_database);
    _ridByItemPath = std::make_unique<UserDatabase::RidByItemPath>(*_database);
    SessionServices *services = SessionServices::installed();
    _extensions = services ? services->webFilterFormats() : QStringList();
    if (!services)
        qWarning() << "no session: the walk uses no extension filter";
    _leftOut.load();
    _failures = std::make_unique<LoggedFailures>(*_database, *_writes);
    _foldersLeftOut = std::make_unique<FoldersLeftOutRecord>(*_database, *_writes, *_failures);
    _notSynced.beginWalk(isFullWalk());
    _linkedFilesTaken.clear();

    if (!isStopRequested())
        reconcileConflictItems();
    if (!isStopRequested())
        doTravse();
    if (!isStopRequested())
        _foldersLeftOut->keep(_result.removed, isFullWalk(), _rootPath);
    // Only the walk itself asks whether an item lies inside a new folder.
    _collectedIds = QSet<QUuid>();
    _linkedFilesTaken = QHash<QUuid, QString>();
    if (!isStopRequested())
        analyzeWalkedResult();
    if (!isStopRequested())
        leaveOutFilesWithoutSuffix();
    const int notSynced = isStopRequested() ? 0 : _notSynced.settle(*_failures, *_foldersLeftOut, _leftOut);
    if (isStopRequested())
        _notSynced.restore();
    else
        _failures->dropRowsOfUploadsGone(_rootPath);
    _confirmations->flush();
    _writes->flush();
    if (!isStopRequested()) {
        _settledAtMs.store(_settledAt);
        // Held by the run until its last new item is handed over.
        _result.newContent.squeeze();
        _result.notSynced = notSynced;
        emit dirWalked(_result);
        QMutexLocker lock(&_mutex);
        UnsyncedItemsWriter(*_database, _snapshot, [this] { return isStopRequested(); }).write(_result, _waiting);
    }

    _result.newContent = NewItemTree();
    _result.takenAtPlaces.clear();
    // A stopped walk may not have come to them again: they are looked at next time too.
    if (!isStopRequested())
        _foldersLeftWaiting.clear();
    for (auto it = _waiting.cbegin(); it != _waiting.cend(); ++it)
        _foldersLeftWaiting.insert(parentItemPath(it.key()));
    _waiting.clear();
    _look.endWalk(isStopRequested());
    _snapshot.clear();
    _ridByItemPath.reset();
    _confirmations.reset();
    _foldersLeftOut.reset();
    _failures.reset();
    _writes.reset();
    _database.reset();
    const qint64 ended = clockMs();
    qDebug().noquote() << "end time: " << ended << ", search time: " << ended - started;
}

bool DirWalker::isSyncFolderPresent() const
{
    return gAppSyncFolderPresence(_rootPath) == SyncFolderPresence::Present;
}

void DirWalker::reconcileConflictItems()
{
    const FSNodeMap conflicts = _database->getLastSyncSnapshortMetadatas(1);
    for (FSNode node : conflicts) {
        if (isStopRequested())
            return;
        const QString path = localPath(node.item_path);
        const bool present = !path.isNull() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink());
        if (!present) {
            // Gone locally: fetch the server's version afresh.
            node.file_conflict = 0;
            node.file_downloaded = false;
            node.fileid = QStringLiteral("0");
            _database->updateMetadata(node);
            _database->removeFileSyncLogByItemPath(node.item_path);
        } else if (node.file_conflict == 2) {
            // The server refused this file: it becomes new and is uploaded again.
            _database->removeFileSyncLogByItemPath(node.item_path);
            _database->removeMetadataByRid(node.rid, true, false);
        }
        // Otherwise the local file stays in conflict, with its log row, until the user resolves
        // it: refused because the server holds a version this client has not seen (1), or kept
        // beside the server's version (3). Uploading it now would replace a version nobody here
        // has seen.
    }
}

void DirWalker::doTravse()
{
    const qint64 started = clockMs();
    qDebug().noquote() << "start load data time: " << started;
    // A full walk meets every row; a walk of a few folders loads only the rows it meets, one
    // query per folder and per folder's ids, which costs more per row than reading them all.
    // Asked for by a change no unsynced row names, or holding files the last walk left to
    // settle (their rows may have gone with a server answer); a whole walk lists them anyway.
    const QStringList asked = takeFoldersAsked();
    QStringList unsyncedFolders = isFullWalk() ? QStringList() : _database->getUnsyncedMetadatas();
    if (!isFullWalk()) {
        for (const QString &folder : asked + _foldersLeftWaiting.values()) {
            if (!unsyncedFolders.contains(folder))
                unsyncedFolders << folder;
        }
    }
    _snapshot.load(*_database, isFullWalk() || unsyncedFolders.size() > kFoldersLoadedOnDemand);
    qDebug().noquote() << "end load data time: " << clockMs() << ", load time: " << clockMs() - started;

    if (isFullWalk()) {
        // The ids the walk reads: what neither the filter nor the checks for links, names and
        // path lengths leave out (those entries the walk itself examines, with its log lines).
        const QStringList extensions = _extensions;
        _lookahead = std::make_unique<FolderLookahead>(
            [extensions](const QByteArray &folder, const FolderListing::Entry &entry) {
                if (!entry.status.exists() || entry.status.isLink()
                    || folder.size() + 1 + entry.name.size() > kShortPathBytes)
                    return false;
                const QString name = QFile::decodeName(entry.name);
                if (name.contains(kSeparator) || name == kHiddenFolder)
                    return false;
                return !gAppIsFilteredName(name, entry.status.isFolder(), extensions);
            },
            readEntryId);
        traverseSyncedDir(kRoot, _snapshot.children(QUuid()));
        _lookahead.reset();
    } else {
        for (const QString &folder : knownFoldersToWalk(unsyncedFolders)) {
            if (isStopRequested())
                break;
            if (liesInLeftOutFolder(folder))
                continue;
            QVector<int> children;
            if (folder == kRoot) {
                children = _snapshot.children(QUuid());
            } else {
                const QString path = localPath(folder);
                const QString id = path.isNull() ? QString() : fileId(path);
                if (id.isEmpty())
                    continue;
                children = _snapshot.children(QUuid(id));
            }
            qDebug().noquote() << folder << ", all data: " << children.size();
            if (!traverseSyncedDir(folder, children))
                break;
        }
    }
    if (isStopRequested()) {
        for (const QString &folder : asked)
            walkFolderNext(folder);
    }
    qDebug().noquote() << " t3 - t1: " << clockMs() - started;
}

QStringList DirWalker::knownFoldersToWalk(const QStringList &unsyncedFolders)
{
    // Listed on its own, a new folder's items would be reported without it, with no server id
    // for their folder (the walk of its parent may even have left them waiting a moment ago).
    QStringList folders;
    QSet<QString> listed;
    for (QString folder : unsyncedFolders) {
        while (folder != kRoot) {
            const QString path = localPath(folder);
            const QString id = path.isNull() ? QString() : fileId(path);
            // Gone, or without an id: not walked, as before.
            if (id.isEmpty() || _snapshot.contains(QUuid(id)))
                break;
            qDebug().noquote() << "a new folder is walked from its parent:" << folder;
            folder = parentItemPath(folder);
        }
        if (!listed.contains(folder)) {
            listed.insert(folder);
            folders << folder;
        }
    }
    return folders;
}

DirWalker::FolderRids DirWalker::folderRids(const QString &folderItemPath, const QUuid &folderId)
{
    FolderRids rids;
    if (folderItemPath == kRoot)
        return rids;
    rids.byPath = (*_ridByItemPath)(folderItemPath);
    const QString id = folderId.isNull() ? fileId(localPath(folderItemPath)) : WalkSnapshot::textOfId(folderId);
    if (id.isEmpty())
        return rids;
    if (!folderId.isNull() && _snapshot.isComplete() && !_snapshot.hasDuplicates(folderId)) {
        // The one row with the id, if any: what the query below would find.
        const int row = _snapshot.find(folderId);
        rids.byFileId = row < 0 ? QStringLiteral("") : _snapshot.rid(row);
        return rids;
    }
    QString prid;
    if (_database->getRidPridByFileId(id, rids.byFileId, prid) && rids.byFileId.isNull())
        rids.byFileId = QStringLiteral("");
    return rids;
}

bool DirWalker::traverseSyncedDir(const QString &folderItemPath, const QVector<int> &childRows, const QUuid &folderId)
{
    const QString diskFolder = localPath(folderItemPath);
    const QByteArray nativeFolder = QFile::encodeName(diskFolder);
    Entries entries;
    bool listed = false;
    if (diskFolder.isNull())
        listed = false;
    else if (!_lookahead || !_lookahead->take(nativeFolder, listed, entries))
        listed = FolderListing::list(nativeFolder, entries, folderItemPath == kRoot);
    if (!listed) {
        // Unknown is not deleted: the folder's items keep their rows.
        qWarning().noquote() << "cannot list" << (diskFolder.isNull() ? folderItemPath : diskFolder)
                             << "; its items are left as they are";
        return true;
    }
    _notSynced.forgetIn(folderItemPath);
    const FolderRids rids = folderRids(folderItemPath, folderId);
    if (!_foldersLeftOut->isEmpty())
        _foldersLeftOut->noteSyncedAgain(rids.byFileId);
    const bool fullWalk = isFullWalk();
    FolderChildren children(_snapshot, childRows);

    // The ids first, so that a walk of a few folders looks them up in a few queries.
    struct Item
    {
        QString name;
        QUuid id;
    };
    QVector<Item> items;
    items.reserve(entries.size());
    QVector<QUuid> ids;
    ids.reserve(entries.size());
    QByteArray nativePath = nativeFolder + '/';
    const int nativePrefix = nativePath.size();
    for (const FolderListing::Entry &entry : qAsConst(entries)) {
        Item item;
        item.name = QFile::decodeName(entry.name);
        nativePath.resize(nativePrefix);
        nativePath += entry.name;
        if (nativePath.size() > kShortPathBytes && !gAppLocalPathFits(diskFolder + QLatin1Char('/') + item.name)) {
            // Made below a folder by a relative path: nothing here can open it by its path.
            qWarning().noquote() << "not synced: the path is too long for the file system:"
                                 << diskFolder + QLatin1Char('/') + item.name;
            children.foundByPath(_snapshot, childItemPath(folderItemPath, item.name));
        } else if (!isUnsyncable(folderItemPath, diskFolder, item.name, entry.status) && entry.status.exists()) {
            bool leftOut = false;
            if (MoveOrder::isTemporaryName(item.name)) {
                // The engine's own name, never a change of the user's; a known item under it
                // (one that could not be put back) is not gone either.
                const QUuid id = entry.id.isNull() ? entryId(nativePath, entry.status) : entry.id;
                if (!id.isNull())
                    children.found(_snapshot, id);
                qInfo().noquote() << "not synced (a temporary name of the sync):" << childItemPath(folderItemPath, item.name);
            } else if (isEntryFiltered(folderItemPath, diskFolder, item.name, entry.status, &leftOut)) {
                qDebug().noquote() << "not synced (filtered):" << childItemPath(folderItemPath, item.name);
                // Left out, not gone: a synced item there keeps its row and its server entry.
                if (leftOut)
                    children.foundByPath(_snapshot, childItemPath(folderItemPath, item.name));
            } else {
                item.id = entry.id.isNull() ? entryId(nativePath, entry.status) : entry.id;
                if (!item.id.isNull())
                    ids << item.id;
            }
        }
        items << item;
    }
    _snapshot.prefetch(ids);
    if (_lookahead) {
        // The known folders this walk enters next, listed meanwhile.
        QVector<QByteArray> folders;
        for (int index = 0; index < items.size(); ++index) {
            const Item &item = items.at(index);
            if (!item.id.isNull() && entries.at(index).status.isFolder() && _snapshot.find(item.id) >= 0)
                folders << nativeFolder + '/' + entries.at(index).name;
        }
        _lookahead->request(folders);
    }

    // The files the comparison below reads (those no row knows, and known ones whose look
    // does not tell) are read side by side before it.
    QVector<int> readAt(items.size(), -1);
    QStringList readPaths;
    for (int index = 0; index < items.size(); ++index) {
        const Item &item = items.at(index);
        const FileStatus &status = entries.at(index).status;
        if (item.id.isNull() || status.isFolder())
            continue;
        const int known = _snapshot.find(item.id);
        const QString itemPath = childItemPath(folderItemPath, item.name);
        const bool read = known < 0
            || (_snapshot.isAtPath(known, itemPath) && _snapshot.conflict(known) == 0 && !isShortcut(item.name)
                && _snapshot.isDownloaded(known) && _look.lookOf(known, status) == KnownFileLook::Look::Read);
        if (read) {
            readAt[index] = readPaths.size();
            readPaths << diskFolder + QLatin1Char('/') + item.name;
        }
    }
    QVector<qint64> readStarts;
    const QVector<SettledChecksum> reads = readFiles(readPaths, readStarts);
    readPaths = QStringList();
    // Places a known item was moved or renamed onto: a removal there is not waited for, as
    // nothing can come back to a place another item took.
    QSet<QString> takenByKnownItems;

    for (int index = 0; index < items.size(); ++index) {
        if (isStopRequested())
            return false;
        const Item &item = items.at(index);
        if (item.id.isNull())
            continue;
        const FileStatus &status = entries.at(index).status;
        const QString itemPath = childItemPath(folderItemPath, item.name);
        const quint32 time = quint32(status.modifiedSeconds());
        const bool isFolder = status.isFolder();

        const QString path = diskFolder + QLatin1Char('/') + item.name;
        const int known = _snapshot.find(item.id);
        const bool atKnownPath = known >= 0 && _snapshot.isAtPath(known, itemPath);
        const QString knownPath = known < 0 || atKnownPath ? itemPath : _snapshot.itemPath(known);
        const bool knownElsewhere = known >= 0 && isStillAtKnownPath(knownPath, itemPath, item.id);
        if (!isFolder && isFurtherName(itemPath, item.id, status, knownElsewhere))
            continue;
        // Something new where an item was removed a moment ago: whether it is that item back
        // (copied back, saved by deleting and writing) is decided with the removal, once that
        // has settled.
        if (known < 0 && leftWhileRemovalSettles(itemPath))
            continue;
        if (known < 0 || knownElsewhere) {
            const QString id = WalkSnapshot::textOfId(item.id);
            if (known < 0 && _collectedIds.contains(id))
                return true; // this folder lies inside a new folder reported whole already
            FSNode node(itemPath, isFolder);
            node.prid = rids.byPath;
            node.last_modified = time;
            if (isFolder) {
                _result.newContent.setContentOf(itemPath, walkDir(itemPath));
            } else {
                const qint64 readStarted = readAt.at(index) >= 0 ? readStarts.at(readAt.at(index)) : epochMs();
                const SettledChecksum settled =
                    readAt.at(index) >= 0 ? reads.at(readAt.at(index)) : SettledChecksum::take(path);
                if (!takeNewFile(itemPath, settled, readStarted, time))
                    continue;
                _look.rememberNewFileRead(settled, item.id);
                setContent(node, settled);
            }
            node.fileid = id;
            _result.added.insert(itemPath, node);
            continue;
        }

        children.found(_snapshot, item.id);
        if (isFolder && !_foldersLeftOut->isEmpty())
            _foldersLeftOut->noteSyncedAgain(_snapshot.rid(known));
        if (!atKnownPath) {
            takenByKnownItems.insert(itemPath);
            if (isFolder)
                _notSynced.follow(*_failures, knownPath, itemPath);
            const FSNode known_ = _snapshot.node(known);
            // Names and folders compare with their letter case: "a.txt" to "A.txt" is a rename.
            const QString newParent = parentItemPath(itemPath);
            if (newParent != parentItemPath(knownPath)) {
                FSNode moved = known_;
                moved.item_path = itemPath;
                moved.old_item_path = knownPath;
                moved.prid = rids.byFileId;
                _result.moved.insert(itemPath, moved);
                _result.removed.remove(knownPath);
                qDebug().noquote() << "File Moved : " << itemPath;
            }
            if (itemName(itemPath) != itemName(knownPath)) {
                FSNode renamed = known_;
                renamed.item_path = itemPath;
                renamed.old_item_path = knownPath;
                renamed.prid = rids.byFileId;
                _result.renamed.insert(itemPath, renamed);
                qDebug().noquote() << "File Renamed : " << itemPath;
            }
        }
        if (isFolder) {
            if (fullWalk && !traverseSyncedDir(itemPath, _snapshot.children(item.id), item.id))
                return false;
            continue;
        }
        if (_snapshot.conflict(known) != 0 || isShortcut(item.name))
            continue;
        // The row waits for the server's newer version: its size and revision are that
        // version's, its checksum and time those of the content last synced here. The run's
        // download step compares the file with that content: unchanged, it is replaced; changed,
        // both are kept (a conflict). Sent from here, the file would claim the server's newer
        // version for content this client never had.
        if (!_snapshot.isDownloaded(known))
            continue;
        SettledChecksum settled;
        const SettledChecksum *read = readAt.at(index) >= 0 ? &reads.at(readAt.at(index)) : nullptr;
        const Modification modification = readModification(known, itemPath, path, status, settled, read,
                                                            read ? readStarts.at(readAt.at(index)) : 0);
        if (modification == Modification::None)
            continue;
        const QString id = WalkSnapshot::textOfId(item.id);
        FSNode modified = _snapshot.node(known);
        modified.prid = rids.byFileId;
        modified.fileid = id;
        modified.item_path = itemPath;
        if (modification == Modification::PendingUpload) {
            // Not read: the upload under way takes the stamp of what it read.
            modified.last_modified = time;
            modified.stamp = LocalItemStamp();
        } else
            setContent(modified, settled);
        _writes->add([itemPath, id](UserDatabase &database) { return database.updateMetaFileId(itemPath, id); });
        _result.modified.insert(itemPath, modified);
    }

    for (int child : children.rest()) {
        if (isStillInItsRecordedFolder(folderItemPath, child))
            continue;
        if (_snapshot.isDir(child) || _snapshot.isDownloaded(child)) {
            const FSNode node = _snapshot.node(child);
            if (takenByKnownItems.contains(node.item_path) || !leftWhileRemovalSettles(node.item_path))
                _result.removed.insert(node.item_path, node);
        }
    }
    return true;
}

int DirWalker::walkDir(const QString &folderItemPath)
{
    QVector<NewItemTree::Item> items;
    const QString diskFolder = localPath(folderItemPath);
    if (diskFolder.isNull())
        return _result.newContent.addFolder(items);
    const QByteArray nativeFolder = QFile::encodeName(diskFolder);
    Entries entries;
    if (FolderListing::list(nativeFolder, entries))
        _notSynced.forgetIn(folderItemPath);
    // What the sync takes of the folder, its files read side by side first.
    QVector<int> taken;
    taken.reserve(entries.size());
    QVector<int> fileReadAt(entries.size(), -1);
    QStringList filePaths;
    for (int index = 0; index < entries.size(); ++index) {
        const FolderListing::Entry &entry = entries.at(index);
        const QString name = QFile::decodeName(entry.name);
        if (isUnsyncable(folderItemPath, diskFolder, name, entry.status)
            || isEntryFiltered(folderItemPath, diskFolder, name, entry.status)
            || isFurtherNameInNewFolder(childItemPath(folderItemPath, name), nativeFolder + '/' + entry.name,
                                        entry.status)
            || isNewFileWithoutSuffix(childItemPath(folderItemPath, name), nativeFolder + '/' + entry.name,
                                      entry.status))
            continue;
        taken << index;
        if (!entry.status.isFolder()) {
            fileReadAt[index] = filePaths.size();
            filePaths << diskFolder + QLatin1Char('/') + name;
        }
    }
    QVector<qint64> fileReadStarts;
    const QVector<SettledChecksum> fileReads = readFiles(filePaths, fileReadStarts);
    filePaths = QStringList();
    for (const int index : qAsConst(taken)) {
        if (isStopRequested())
            break;
        const FolderListing::Entry &entry = entries.at(index);
        const QString name = QFile::decodeName(entry.name);
        NewItemTree::Item child;
        child.name = name;
        child.isDir = entry.status.isFolder();
        child.lastModified = quint32(entry.status.modifiedSeconds());
        if (child.isDir) {
            child.content = walkDir(childItemPath(folderItemPath, name));
        } else {
            const SettledChecksum &settled = fileReads.at(fileReadAt.at(index));
            if (!takeNewFile(childItemPath(folderItemPath, name), settled, fileReadStarts.at(fileReadAt.at(index)),
                             child.lastModified))
                continue;
            child.checksum = settled.checksum();
            child.size = settled.size();
            child.lastModified = settled.lastModified();
            child.stamp = settled.stamp();
        }
        const QUuid id = entry.status.exists() ? entryId(nativeFolder + '/' + entry.name, entry.status) : QUuid();
        if (id.isNull())
            continue;
        if (!child.isDir)
            _look.rememberNewFileRead(fileReads.at(fileReadAt.at(index)), id);
        child.id = id;
        _collectedIds.insert(id);
        items << child;
    }
    return _result.newContent.addFolder(std::move(items));
}

void DirWalker::dropMovesCarriedByFolders()
{
    // The content of a renamed or moved folder is seen at new paths too; where only its
    // folder's path changed, the folder's own rename or move carries it.
    QMap<QString, QString> folderMoves; // new path -> old path
    for (const FSNodeMap *map : {&_result.renamed, &_result.moved}) {
        for (const FSNode &node : *map) {
            if (node.is_dir)
                folderMoves.insert(node.item_path, node.old_item_path);
        }
    }
    if (folderMoves.isEmpty())
        return;
    const auto isCarried = [&folderMoves](const FSNode &node) {
        const QString newParent = parentItemPath(node.item_path);
        const QString oldParent = parentItemPath(node.old_item_path);
        for (QString ancestor = newParent;; ancestor = parentItemPath(ancestor)) {
            const auto folder = folderMoves.constFind(ancestor);
            if (folder != folderMoves.constEnd() && oldParent == folder.value() + newParent.mid(ancestor.size()))
                return true;
            if (ancestor == kRoot)
                return false;
        }
    };
    for (auto it = _result.moved.begin(); it != _result.moved.end();)
        it = isCarried(it.value()) ? _result.moved.erase(it) : std::next(it);
}

void DirWalker::analyzeWalkedResult()
{
    qDebug() << "Start Analyze Walked Result ...";
    IdentityByPlace places(_result, _movedOnServerInWalk);
    const auto walkAsKnown = [this](const QString &itemPath, const QUuid &knownId) {
        const bool walked = traverseSyncedDir(itemPath, _snapshot.children(knownId), knownId);
        _collectedIds.clear();
        _linkedFilesTaken.clear();
        return walked;
    };
    if (!places.takeFolders(walkAsKnown))
        return;
    dropMovesCarriedByFolders();
    // By file id only: copies of the nodes of a first walk would double its memory. (Only
    // new folders carry content: the renamed and moved items are the snapshot's rows.)
    QSet<QUuid> carriedByFolders;
    const auto carry = [this, &carriedByFolders](int item, const QString &) {
        if (isStopRequested())
            return false;
        carriedByFolders.insert(_result.newContent.id(item));
        return true;
    };
    for (const FSNode &node : qAsConst(_result.added)) {
        if (node.is_dir)
            _result.newContent.forEachItem(_result.newContent.contentOf(node.item_path), node.item_path, carry);
    }
    QSet<QString> movedIds;
    // Whether the item's file id, as its record writes it, is one of them.
    const auto isCarried = [&carriedByFolders, &movedIds](const QString &fileId) {
        const QUuid id(fileId);
        return (!id.isNull() && carriedByFolders.contains(id) && WalkSnapshot::textOfId(id) == fileId)
            || movedIds.contains(fileId);
    };

    // Items inside a new, moved or renamed folder travel with it.
    for (FSNodeMap *map : {&_result.added, &_result.renamed, &_result.modified, &_result.moved}) {
        for (auto it = map->begin(); it != map->end();) {
            if (isStopRequested())
                return;
            it = isCarried(it->fileid) ? map->erase(it) : std::next(it);
        }
    }
    for (const FSNode &node : qAsConst(_result.moved))
        movedIds.insert(node.fileid);

    const FSNodeMap removed = _result.removed;
    for (const FSNode &gone : removed) {
        if (isStopRequested())
            return;
        const QString path = gone.item_path;
        if (gone.file_conflict != 0 && !gone.is_dir) {
            // A file in conflict whose path holds other content now (saved through a temporary
            // file) stays in conflict with that content: neither deleted on the server nor
            // uploaded over a version this client has not seen. (One that is gone was made
            // ready for a fresh download before the walk.)
            _result.removed.remove(path);
            if (_result.added.contains(path) && !_result.added.value(path).is_dir)
                _result.added.remove(path);
            continue;
        }
        // Moved elsewhere (found in a folder listed before its old one, as when two folders'
        // files of one name are swapped): nothing took its place, whatever lies there now.
        if (movedIds.contains(gone.fileid)) {
            _result.removed.remove(path);
            continue;
        }
        bool settled = false;
        if (places.takeFile(gone, isCarried(gone.fileid)) || places.takeOverRemovedEntry(gone, *_writes)) {
            settled = true;
        } else if (!gone.is_dir && _waiting.contains(path)) {
            // Replaced by content that has not settled yet: whether it modifies the known file
            // is decided once it has, never by taking the file for deleted meanwhile.
            _result.removed.remove(path);
            settled = true;
        }
        const QString goneLocalPath = localPath(path);
        if (!goneLocalPath.isNull() && isFileFiltered(_extensions, QFileInfo(goneLocalPath))) {
            _result.removed.remove(path);
            settled = true;
        }
        if (isCarried(gone.fileid))
            _result.removed.remove(path);
        else if (!settled)
            // A download that keeps its staging file stays for the run's download step, which
            // continues it where the server still holds its file (a folder moved out keeps
            // there what this client never received) or ends it: a verified file is never
            // fetched again for its folder having left.
            _writes->add([path](UserDatabase &database) { return database.removeFileSyncer2ExceptResumable(path); });
    }
}

QVector<SettledChecksum> DirWalker::readFiles(const QStringList &paths, QVector<qint64> &startedMs)
{
    return SettledChecksumBatch::take(paths, [this] { return isStopRequested(); }, &startedMs);
}

bool DirWalker::takeNewFile(const QString &itemPath, const SettledChecksum &settled, qint64 readStartedMs,
                            quint32 time)
{
    if (!settled.isValid()) {
        leaveToSettle(itemPath, time, settled, readStartedMs);
        return false;
    }
    return true;
}

DirWalker::Modification DirWalker::readModification(int known, const QString &itemPath, const QString &path,
                                                    const FileStatus &status, SettledChecksum &settled,
                                                    const SettledChecksum *read, qint64 readStartedMs)
{
    const quint32 time = quint32(status.modifiedSeconds());
    switch (_look.lookOf(known, status)) {
    case KnownFileLook::Look::Unchanged:
        return Modification::None;
    case KnownFileLook::Look::ConfirmedByLastWalk:
        _look.confirmByLastWalk(known, status, *_confirmations);
        return Modification::None;
    case KnownFileLook::Look::MaybeUploading: {
        quint32 pendingTime = 0;
        _database->getUnsyncedItemModified(_snapshot.rid(known), pendingTime);
        // The upload under way sends this very version: nothing to hash again.
        if (time == pendingTime)
            return Modification::PendingUpload;
        break;
    }
    case KnownFileLook::Look::Read:
        break;
    }
    if (!read)
        readStartedMs = epochMs();
    settled = read ? *read : SettledChecksum::take(path);
    if (!settled.isValid()) {
        if (!_look.isWrittenJustNowAsRecorded(known, status, path))
            leaveToSettle(itemPath, time, settled, readStartedMs);
        return Modification::None;
    }
    return _look.isUnchangedByRead(known, settled, *_confirmations) ? Modification::None : Modification::Content;
}

void DirWalker::leaveToSettle(const QString &itemPath, quint32 time, const SettledChecksum &settled,
                              qint64 readStartedMs)
{
    _waiting.insert(itemPath, time);
    if (settled.readError() == EACCES || settled.readError() == EPERM) {
        // Counted, and its row cleared once it is gone or read, as the items the sync cannot
        // take. No event comes when it may be read (a change of its rights): its row, written
        // anew at each walk that meets it, makes the run one that is tried again on the back-off.
        qWarning().noquote() << "may not be read, left for the retry:" << itemPath;
        _notSynced.log(*_failures, itemPath, false, FileSyncLog::noReadPermissionNote(), QString(),
                       LoggedFailures::Row::Anew);
        return;
    }
    if (settled.msUntilSettled() <= 0) {
        qWarning().noquote() << "not ready (no checksum), left for the next run:" << itemPath;
        return;
    }
    qInfo().noquote() << "being written or just written, waits until it has settled:" << itemPath;
    // The wait counts from the read's own moment: SettleMs after the file's newest write.
    // Only the newest change counts, however often the file was found fresh before.
    _settledAt = qMax(_settledAt, readStartedMs + settled.msUntilSettled());
}

bool DirWalker::isStillAtKnownPath(const QString &knownItemPath, const QString &itemPath, const QUuid &id) const
{
    if (itemPath == knownItemPath)
        return false;
    // A rename that changes only the letter case, on a file system that ignores it, finds the
    // item under both names.
    if (parentItemPath(itemPath) == parentItemPath(knownItemPath)
        && itemName(itemPath).compare(itemName(knownItemPath), Qt::CaseInsensitive) == 0)
        return false;
    const QString path = localPath(knownItemPath);
    if (path.isNull() || !QFileInfo::exists(path) || fileId(path) != WalkSnapshot::textOfId(id))
        return false;
    qInfo().noquote() << "two present paths carry one file id; the known one keeps it:" << itemPath << "beside"
                      << knownItemPath;
    return true;
}

bool DirWalker::leftWhileRemovalSettles(const QString &itemPath)
{
    const qint64 now = epochMs();
    const qint64 removedAt = _removals ? _removals->settlingRemovalOf(itemPath, now) : 0;
    if (removedAt <= 0)
        return false;
    qInfo().noquote() << "removed just now; taken as removed once the removal has settled:" << itemPath;
    // Its row keeps the folder on the list of the next walk, which the engine arms for when
    // the removal has settled.
    _waiting.insert(itemPath, kRemovalTime);
    _settledAt = qMax(_settledAt, removedAt + SettledChecksum::SettleMs);
    return true;
}

bool DirWalker::isStillInItsRecordedFolder(const QString &folderItemPath, int row) const
{
    const QString itemPath = _snapshot.itemPath(row);
    if (parentItemPath(itemPath) == folderItemPath || !_snapshot.hasId(row))
        return false;
    const QString path = localPath(itemPath);
    if (path.isNull() || !QFileInfo::exists(path) || fileId(path) != WalkSnapshot::textOfId(_snapshot.id(row)))
        return false;
    qWarning().noquote() << "listed below" << folderItemPath << "by its server parent, recorded and still present at"
                         << itemPath << "; not taken as removed";
    return true;
}

bool DirWalker::isFileFiltered(const QStringList &extensions, const QFileInfo &item)
{
    const QString name = item.fileName();
    if (gAppIsFilteredName(name, true, {}))
        return true;
    // The hidden folder's name, wherever it lies: a name the sync does not take.
    if (name == kHiddenFolder)
        return true;
    if (!item.exists() && !item.isSymLink()) {
        const QString itemPath = gAppItemPathFromLocal(_rootPath, item.absoluteFilePath());
        if (!itemPath.isEmpty()) {
            const bool knownFolder = _database ? _database->getIsDirByItemPath(itemPath)
                                               : UserDatabase(gAppUserDatabasePathOf(_rootPath)).getIsDirByItemPath(itemPath);
            if (knownFolder)
                return false;
        }
    }
    return gAppIsFilteredName(name, item.isDir(), extensions);
}

bool DirWalker::isEntryFiltered(const QString &folderItemPath, const QString &diskFolder, const QString &name,
                                const FileStatus &status, bool *leftOut)
{
    if (!status.exists())
        return isFileFiltered(_extensions, QFileInfo(diskFolder + QLatin1Char('/') + name));
    if (MoveOrder::isTemporaryName(name))
        return true;
    if (isLeftOut(folderItemPath, diskFolder, name, status)) {
        if (leftOut)
            *leftOut = true;
        return true;
    }
    return gAppIsFilteredName(name, status.isFolder(), _extensions);
}

bool DirWalker::isLeftOut(const QString &folderItemPath, const QString &diskFolder, const QString &name,
                          const FileStatus &status)
{
    const QString itemPath = childItemPath(folderItemPath, name);
    if (name == kHiddenFolder) {
        // The sync folder's own hidden folder is no item of it; anywhere else the name is one
        // the sync does not take (a file, or a folder without a database), and nothing more.
        if (folderItemPath != kRoot) {
            qWarning().noquote() << "not synced: the hidden folder's name:" << diskFolder + QLatin1Char('/') + name;
            _notSynced.log(*_failures, itemPath, status.isFolder(), FileSyncLog::hiddenFolderNameNote());
        }
        return true;
    }
    const QString path = diskFolder + QLatin1Char('/') + name;
    QString reason = _leftOut.reasonFor(QFile::encodeName(path), status);
    if (reason.isNull())
        return false;
    // A synced folder, at its place or renamed or moved here, stays as it is on both sides
    // (FoldersLeftOutRecord::keep); the row says it is synced no longer.
    QString rid;
    if (reason == FileSyncLog::otherSyncFolderNote()) {
        rid = syncedFolderAt(itemPath, QFile::encodeName(path), status);
        if (!rid.isEmpty()) {
            reason = FileSyncLog::syncedFolderBecameOtherSyncFolderNote();
            _foldersLeftOut->noteLeftOut(rid);
        }
    }
    qWarning().noquote() << "not synced:" << reason << path;
    _notSynced.log(*_failures, itemPath, true, reason);
    if (!rid.isEmpty())
        _notSynced.setSyncedFolder(itemPath, rid);
    return true;
}

bool DirWalker::liesInLeftOutFolder(const QString &folderItemPath)
{
    // Walked alone (a change inside it started the walk), a folder is not listed by its parent:
    // what the parent's walk leaves out is checked here, from the top down.
    const QString leftOut = _leftOut.leftOutFolderOf(_rootPath, folderItemPath);
    if (leftOut.isNull())
        return false;
    // As the parent's walk would, with its row.
    const QString parent = parentItemPath(leftOut);
    const QString diskFolder = localPath(parent);
    const QString name = itemName(leftOut);
    isLeftOut(parent, diskFolder, name, FileStatus::of(QFile::encodeName(diskFolder + QLatin1Char('/') + name)));
    return true;
}

QString DirWalker::syncedFolderAt(const QString &itemPath, const QByteArray &nativePath, const FileStatus &status)
{
    // By its id wherever it was synced (renamed or moved here), else the synced folder of its
    // place.
    const QUuid id = entryId(nativePath, status);
    const int known = id.isNull() ? -1 : _snapshot.find(id);
    if (known >= 0)
        return _snapshot.isDir(known) ? _snapshot.rid(known) : QString();
    return _database->getIsDirByItemPath(itemPath) ? (*_ridByItemPath)(itemPath) : QString();
}

void DirWalker::walkFolderNext(const QString &folderItemPath)
{
    QMutexLocker lock(&_foldersAskedMutex);
    if (!_foldersAsked.contains(folderItemPath))
        _foldersAsked << folderItemPath;
}

void DirWalker::addMovedOnServer(const QStringList &rids)
{
    QMutexLocker lock(&_movedOnServerMutex);
    for (const QString &rid : rids)
        _movedOnServer.insert(rid);
}

void DirWalker::clearMovedOnServer()
{
    QMutexLocker lock(&_movedOnServerMutex);
    _movedOnServer.clear();
}

bool DirWalker::hasFoldersToWalk() const
{
    QMutexLocker lock(&_foldersAskedMutex);
    return !_foldersAsked.isEmpty();
}

QStringList DirWalker::takeFoldersAsked()
{
    QMutexLocker lock(&_foldersAskedMutex);
    return std::exchange(_foldersAsked, {});
}

bool DirWalker::isFurtherName(const QString &itemPath, const QUuid &id, const FileStatus &status, bool knownElsewhere)
{
    if (!knownElsewhere && status.info().stx_nlink > 1) {
        // The first name this walk meets is the one it takes (a known path is met as known).
        const auto taken = _linkedFilesTaken.constFind(id);
        if (taken == _linkedFilesTaken.cend()) {
            _linkedFilesTaken.insert(id, itemPath);
            return false;
        }
        knownElsewhere = taken.value() != itemPath;
    }
    if (!knownElsewhere)
        return false;
    qWarning().noquote() << "not synced: a further name of a file the sync holds under another name:" << itemPath;
    _notSynced.log(*_failures, itemPath, false, FileSyncLog::furtherNameOfFileNote());
    return true;
}

bool DirWalker::isFurtherNameInNewFolder(const QString &itemPath, const QByteArray &nativePath,
                                         const FileStatus &status)
{
    // Only a file of several names can be one: the others are not looked up.
    if (!status.isFile() || status.info().stx_nlink < 2)
        return false;
    const QUuid id = entryId(nativePath, status);
    if (id.isNull())
        return false;
    const int known = _snapshot.find(id);
    const bool knownElsewhere = known >= 0 && isStillAtKnownPath(_snapshot.itemPath(known), itemPath, id);
    return isFurtherName(itemPath, id, status, knownElsewhere);
}

bool DirWalker::isNewFileWithoutSuffix(const QString &itemPath, const QByteArray &nativePath, const FileStatus &status)
{
    if (!status.isFile() || !isWithoutSuffix(itemPath))
        return false;
    // A known file carried into the new folder goes with it: left out, its old place would
    // read as a delete.
    const QUuid id = entryId(nativePath, status);
    if (!id.isNull() && _snapshot.find(id) >= 0)
        return false;
    logWithoutSuffix(itemPath);
    return true;
}

void DirWalker::leaveOutFilesWithoutSuffix()
{
    // After the replacements are settled: a known file saved anew (a new id at its path) is
    // neither sent nor, as the file it replaced, deleted on the server.
    for (FSNodeMap *sent : {&_result.added, &_result.modified}) {
        for (auto node = sent->begin(); node != sent->end();) {
            if (node->is_dir || !isWithoutSuffix(node->item_path)) {
                ++node;
                continue;
            }
            logWithoutSuffix(node->item_path);
            node = sent->erase(node);
        }
    }
}

void DirWalker::logWithoutSuffix(const QString &itemPath)
{
    qWarning().noquote() << "not synced: the server takes no file without a suffix:" << itemPath;
    _notSynced.log(*_failures, itemPath, false, FileSyncLog::noSuffixNote());
}

bool DirWalker::isUnsyncable(const QString &folderItemPath, const QString &diskFolder, const QString &name,
                             const FileStatus &status)
{
    const auto path = [&]() -> QString { return diskFolder + QLatin1Char('/') + name; };
    if (status.isLink()) {
        qWarning().noquote() << "not synced: a symbolic link is never followed:" << path();
        return true;
    }
    if (name.contains(kSeparator)) {
        qWarning().noquote() << "not synced: the name holds a \"\\\", which the server cannot take:" << path();
        // Skipped at every walk while the user sees nothing else of it: the log says why.
        if (status.exists()) {
            _notSynced.log(*_failures, childItemPath(folderItemPath, name), status.isFolder(),
                           FileSyncLog::refusedCharacterNote(name, kSeparator), folderItemPath);
        }
        return true;
    }
    return false;
}

QString DirWalker::localPath(const QString &itemPath) const
{
    return gAppLocalPathFromItem(_rootPath, itemPath);
}

QString DirWalker::fileId(const QString &path) const
{
    QString id;
    if (!path.isEmpty())
        gAppGetFileId(path, id);
    return id;
}

QUuid DirWalker::entryId(const QByteArray &nativePath, const FileStatus &status) const
{
    return readEntryId(nativePath, status);
}
