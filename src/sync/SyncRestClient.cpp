#include "SyncRestClient.h"

#include "BatchedCommits.h"
#include "ChangeSetOrder.h"
#include "ExpectedLocalChanges.h"
#include "FileSyncLog.h"
#include "FileSyncer.h"
#include "FileSyncerQueue.h"
#include "FileSystemHelpers.h"
#include "FolderRids.h"
#include "GetDirStruct.h"
#include "ItemPath.h"
#include "LocalChangeIgnoreList.h"
#include "LocalDeletionCheck.h"
#include "LocalItemMove.h"
#include "MissingFilePages.h"
#include "ProcessMemory.h"
#include "RemoteMetadataHandler.h"
#include "RemoteMetadataPass.h"
#include "SessionServices.h"
#include "SyncEngine.h"
#include "SyncReplyHandler.h"
#include "SyncPaths.h"
#include "User.h"
#include "UserDatabase.h"
#include "WalkResult.h"
#include "WalkSnapshot.h"
#include "WalkedItemClassifier.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// See fileSyncDownFinished.
const int kRunEndSettleMs = 100;
const QString kLookupFailedMessage = QStringLiteral("读取服务端文件夹内容失败");

FileSyncerQueue *syncRelay()
{
    SessionServices *session = SessionServices::installed();
    return session ? session->fileSyncerQueue() : nullptr;
}

// The server id of the disk's top, where an item without a folder id goes.
QString syncDiskId()
{
    SessionServices *session = SessionServices::installed();
    return session ? session->syncDiskId() : QString();
}

QString parentOf(const QString &itemPath)
{
    return itemPath.left(qMax(0, itemPath.lastIndexOf(QLatin1Char('\\'))));
}

QString nameOf(const QString &itemPath)
{
    return itemPath.mid(itemPath.lastIndexOf(QLatin1Char('\\')) + 1);
}

quint32 nowSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

} // namespace

SyncRestClient::SyncRestClient(const WalkResult &walked)
    : _takenAtPlaces(walked.takenAtPlaces)
    , _added(walked.added)
    , _modified(walked.modified)
    , _removed(walked.removed)
    , _renamed(walked.renamed)
    , _moved(walked.moved)
    , _newContent(walked.newContent)
    , _database(std::make_unique<UserDatabase>())
    , _syncDirPath(gAppSessionSyncDir("SyncRestClient"))
{
    for (const FSNode &node : qAsConst(_added)) {
        const int content = node.is_dir ? _newContent.contentOf(node.item_path) : -1;
        if (content >= 0)
            _contentOf.insert(node.item_path, content);
    }
}

SyncRestClient::~SyncRestClient()
{
    stopRemoteMetadataHandler();
    releaseLookup();
    _upSyncer.reset();
    _downSyncer.reset();
}

QString SyncRestClient::walkedPathByRid(const QString &rid, int kind) const
{
    const FSNodeMap *walked = kind == 3 ? &_renamed : kind == 4 ? &_moved : nullptr;
    if (!walked)
        return QString();
    for (const FSNode &node : *walked) {
        if (node.rid == rid)
            return node.item_path;
    }
    return QString();
}

bool SyncRestClient::hasWalkedItems() const
{
    return !_added.isEmpty() || !_addedFiles.isEmpty() || !_awaitingFolder.isEmpty()
        || !_awaitingFreedName.isEmpty() || !_modified.isEmpty()
        || !_removed.isEmpty() || !_renamed.isEmpty() || !_moved.isEmpty();
}

void SyncRestClient::queueWalkedItems()
{
    // A few hundred rows per transaction, not one commit per row: a walk may find tens of
    // thousands of new files. A row that cannot be written is left out, as before.
    BatchedCommits commits(QSqlDatabase::database(_database->connectionName(), false), "SyncRestClient",
                           "queueWalkedItems");
    const auto queue = [&](const FSNode &node) {
        commits.beginRow();
        if (_database->isFileInSyncQueue(node.item_path))
            _database->updateSyncerQueue(node, true);
        else
            _database->insertFileSyncer(node);
        commits.endRow();
    };
    // The added items in item path order, as one set.
    auto node = _added.cbegin();
    for (const NewFileList::File &file : _addedFiles) {
        const QString itemPath = _addedFiles.itemPath(file, _newContent);
        for (; node != _added.cend() && node.key() < itemPath; ++node)
            queue(node.value());
        queue(_addedFiles.node(file, _newContent));
    }
    for (; node != _added.cend(); ++node)
        queue(node.value());
    for (const FSNodeMap *set : {&_modified, &_removed, &_renamed, &_moved}) {
        for (const FSNode &node : *set)
            queue(node);
    }
}

void SyncRestClient::sync()
{
    if (_busy) {
        qDebug() << "Warn: It's syncing!";
        return;
    }
    _busy = true;
    if (!_takenAtPlaces.isEmpty()) {
        qDebug() << "the server's changes are asked for before items taken at their places are synced";
        _placesQuestion = HTTPResponseHandlerSP(new SyncReplyHandler);
        if (!putSync(changesQuestion(), _placesQuestion))
            _placesQuestion.reset();
        return;
    }
    startSteps();
}

void SyncRestClient::startSteps()
{
    queueWalkedItems();
    if (FileSyncerQueue *relay = syncRelay())
        relay->setTotalCount(hasWalkedItems() ? 1 : 0);
    syncFilesUp();
}

void SyncRestClient::takenPlacesAnswered(const RemoteChangeSet &serverChanges)
{
    const QStringList moved = _takenAtPlaces.movedOnTheServer(serverChanges, *_database, syncDiskId());
    if (!moved.isEmpty()) {
        qInfo().noquote() << "the server moved or renamed items the walk took at their places; nothing is sent, and"
                             " what stands at their places is walked again as new:"
                          << moved.join(QLatin1Char(' '));
        _busy = false;
        emit walkAgainNeeded(moved);
        return;
    }
    if (!_takenAtPlaces.record(*_database)) {
        _busy = false;
        emit restSyncFinished(false, QStringLiteral("cannot record the items taken at their places"));
        return;
    }
    _takenAtPlaces = ItemsTakenAtPlaces();
    startSteps();
}

bool SyncRestClient::liesInFolderToCreate(const QString &itemPath) const
{
    for (QString folder = parentOf(itemPath); !folder.isEmpty(); folder = parentOf(folder)) {
        const auto found = _added.constFind(folder);
        if (found != _added.cend() && found->is_dir)
            return true;
    }
    return false;
}

void SyncRestClient::syncFilesUp()
{
    qDebug() << "Step 1: File up syncing ...";
    FSNodeMap up;
    // Nothing below changes a folder's row or file id: each is looked up once.
    FolderRids folderRids(*_database, _syncDirPath);
    const ChangeSetOrder order = changeSetOrder();
    const QSet<QString> freedOnServer = order.pathsFreedOnServer(_removed);
    // The walk's moves, read at the first new file that meets a place the server holds.
    std::optional<std::pair<QSet<QString>, QSet<QString>>> walkedMoves;
    const auto movesAway = [&](const QString &rid) {
        if (!walkedMoves)
            walkedMoves.emplace(order.ridsOfWalkedMoves(), idsInNewFolders());
        return order.isMovedInRun(rid, walkedMoves->first, walkedMoves->second);
    };
    // Files renamed or moved too wait until step 2 has reported where they are now.
    for (auto it = _modified.begin(); it != _modified.end();) {
        if (_renamed.contains(it.key()) || _moved.contains(it.key())) {
            ++it;
            continue;
        }
        FSNode item = it.value();
        QString fileId;
        const QString local = gAppLocalPathFromItem(_syncDirPath, item.item_path);
        if (!local.isNull())
            gAppGetFileId(local, fileId);
        std::unique_ptr<FSNode> row;
        if (fileId != item.fileid && !item.rid.isEmpty() && _database->getMetadataByrid(item.rid, row) && row)
            item.item_path = row->item_path;
        _database->updateUnsyncedItem(item.item_path, item.last_modified, 1);
        up.insert(item.item_path, item);
        it = _modified.erase(it);
    }
    for (auto it = _added.begin(); it != _added.end();) {
        FSNode &item = it.value();
        if (!item.fileid.isEmpty() && _database->isFileExists(item.fileid)) {
            qDebug() << "从服务端下载的文件产生了客户端冲突，不再新增" << item.item_path;
            it = _added.erase(it);
            continue;
        }
        item.prid = folderRids.pridOfNewItem(item.item_path, item.prid);
        // Sent without its folder's id, an item would land at the top of the server's disk.
        if (item.prid.isEmpty() && !parentOf(item.item_path).isEmpty()) {
            if (liesInFolderToCreate(item.item_path)) {
                qDebug().noquote() << "waits until its folder has been created on the server:" << item.item_path;
                _awaitingFolder.insert(item.item_path, item);
            } else {
                // Marked afresh: the end of this run settles what its walk read, not this.
                qWarning().noquote() << "its folder has no server id; left for a later walk:" << item.item_path;
                _database->updateUnsyncedItem(item.item_path, item.last_modified, UserDatabase::FreshMark);
            }
            it = _added.erase(it);
            continue;
        }
        if (item.is_dir) {
            ++it;
            continue;
        }
        // A file put at a name another item leaves (a log rotated, a file moved in where the old
        // one was renamed or deleted) goes up once that step 2 has freed the name.
        const QString holder = _database->getRidByItemPath(item.item_path);
        if (freedOnServer.contains(item.item_path.toLower()) || (!holder.isEmpty() && movesAway(holder))) {
            qDebug().noquote() << "waits until the server frees its name:" << item.item_path;
            _awaitingFreedName.insert(item.item_path, item);
            it = _added.erase(it);
            continue;
        }
        if (!holder.isEmpty() && _waitingForRetry.contains(holder)) {
            // Its move waits for the retry where it is (the server holds its new place for
            // another item): so does this file, and nothing is walked again before.
            qInfo().noquote() << "waits for the retry with the item whose place it takes:" << item.item_path;
            _database->updateUnsyncedItem(item.item_path, item.last_modified, 0);
            it = _added.erase(it);
            continue;
        }
        if (!holder.isEmpty() && _movesSentInRun.contains(holder)) {
            // Its move was sent and left out (its new place was taken then): the walk that
            // follows at once finds it again, and this file goes up after it.
            qInfo().noquote() << "the server still holds another item at its place; it goes up with the next walk:"
                              << item.item_path;
            _database->updateUnsyncedItem(item.item_path, item.last_modified, 0);
            _keptContentForAWalk = true;
            it = _added.erase(it);
            continue;
        }
        up.insert(item.item_path, item);
        it = _added.erase(it);
    }
    _addedFiles.filter([&](NewFileList::File &file) {
        const QString itemPath = _addedFiles.itemPath(file, _newContent);
        if (_database->isFileExists(WalkSnapshot::textOfId(_newContent.id(file.item)))) {
            qDebug() << "从服务端下载的文件产生了客户端冲突，不再新增" << itemPath;
            return false;
        }
        file.prid = folderRids.pridOfNewItem(itemPath, file.prid);
        if (file.prid.isEmpty() && !parentOf(itemPath).isEmpty()) {
            // Its folder was not created (refused, or not mapped): it stays unsynced, marked afresh.
            qWarning().noquote() << "its folder has no server id; left for a later walk:" << itemPath;
            _database->updateUnsyncedItem(itemPath, nowSeconds(), UserDatabase::FreshMark);
            return false;
        }
        // One entry per path: the new file's, as when both went into one map.
        up.remove(itemPath);
        return true;
    });
    _uploads.reset(std::move(up), std::exchange(_addedFiles, NewFileList()));
    uploadNextBatch();
}

void SyncRestClient::uploadNextBatch()
{
    // A step of them first; while the syncer runs, topUpUploads hands it more (UploadBatches).
    const FSNodeMap batch = _uploads.takeFirstStep(_newContent);
    // Called from the finished batch's own signal: that syncer goes once control is back.
    if (_upSyncer) {
        _upSyncer->disconnect(this);
        _upSyncer.release()->deleteLater();
    }
    _upSyncer = makeSyncer(true);
    _upSyncer->syncUp(batch);
}

std::unique_ptr<FileSyncer> SyncRestClient::makeSyncer(bool up)
{
    auto syncer = std::make_unique<FileSyncer>();
    if (up) {
        connect(syncer.get(), &FileSyncer::finished, this, &SyncRestClient::fileSyncUpFinished);
        connect(syncer.get(), &FileSyncer::remain, this, &SyncRestClient::upFileRemain);
        // Its commits free room for more files.
        connect(syncer.get(), &FileSyncer::updateData, this, [this, up = syncer.get()] {
            if (up == _upSyncer.get())
                considerTopUp();
        });
    } else {
        connect(syncer.get(), &FileSyncer::finished, this, &SyncRestClient::fileSyncDownFinished);
        connect(syncer.get(), &FileSyncer::remain, this, &SyncRestClient::downFileRemain);
    }
    if (FileSyncerQueue *relay = syncRelay()) {
        connect(syncer.get(), &FileSyncer::stateChanged, relay, &FileSyncerQueue::syncStateChanged, Qt::DirectConnection);
        connect(syncer.get(), &FileSyncer::updateData, relay, &FileSyncerQueue::updateSyncData, Qt::DirectConnection);
        connect(syncer.get(), &FileSyncer::updateSyncLog, relay, &FileSyncerQueue::updateSyncLogSlot,
                Qt::DirectConnection);
        connect(syncer.get(), &FileSyncer::syncLogFailuresHeld, relay, &FileSyncerQueue::holdUnwrittenSyncLogs,
                Qt::DirectConnection);
        connect(syncer.get(), &FileSyncer::syncLogFailuresWritten, relay, &FileSyncerQueue::forgetWrittenSyncLogs,
                Qt::DirectConnection);
    }
    return syncer;
}

void SyncRestClient::fileSyncUpFinished()
{
    if (!_busy)
        return;
    if (!_uploads.isEmpty()) {
        uploadNextBatch();
        return;
    }
    syncMetadata();
}

void SyncRestClient::upFileRemain(int remaining)
{
    // The files of later batches remain too.
    emit restSyncingFileUp(remaining + _uploads.size());
    if (sender() == _upSyncer.get())
        considerTopUp();
}

void SyncRestClient::considerTopUp()
{
    // From inside the syncer's outcome or commit: the files are handed over once control is
    // back. A transfer counts until its rows are written, so the syncer never holds (and the
    // views never show) more than a batch.
    if (_topUpPosted || !topUpWanted())
        return;
    _topUpPosted = true;
    QMetaObject::invokeMethod(this, &SyncRestClient::topUpUploads, Qt::QueuedConnection);
}

void SyncRestClient::topUpUploads()
{
    _topUpPosted = false;
    if (!topUpWanted())
        return;
    // Their rows are written before any of them starts, as for a batch.
    _upSyncer->syncUp(_uploads.takeTopUp(_upSyncer->heldCount(), _newContent));
}

bool SyncRestClient::topUpWanted() const
{
    // Files wait for a later batch and the running syncer has room for at least a step of them.
    return _busy && _upSyncer && _uploads.topUpWanted(_upSyncer->heldCount());
}

void SyncRestClient::downFileRemain(int remaining)
{
    emit restSyncingFileDown(remaining);
}

ChangeSetOrder SyncRestClient::changeSetOrder() const
{
    return ChangeSetOrder(_renamed, _moved, _serverPlaces, *_database);
}

QVariantMap SyncRestClient::syncRequestBody()
{
    const QString diskId = syncDiskId();
    QList<LocalDeletionCheck::Deletion> deletions;
    if (_checkedDeletions) {
        // As the server's changes decided them (syncMetadata).
        deletions = *std::exchange(_checkedDeletions, std::nullopt);
    } else {
        for (const FSNode &node : qAsConst(_removed)) {
            const QString knownRid = _database->getRidByItemPath(node.item_path);
            if (!knownRid.isEmpty())
                deletions << LocalDeletionCheck::Deletion{node.rid.isEmpty() ? knownRid : node.rid, node.is_dir,
                                                          node.item_path};
        }
    }
    // A folder whose delete waits for a later pass stays removed.
    _removed = std::exchange(_heldDeletions, FSNodeMap());
    const ChangeSetOrder order = changeSetOrder();
    const ChangeSetOrder::OrderedMoves ordered = order.orderedMoves(diskId);
    // The server's places answered one question: the next request asks again.
    _serverPlaces.clear();
    _sentMoves.clear();
    for (const FSNode &node : ordered.moves) {
        _sentMoves.insert(node.rid, node);
        _movesSentInRun.insert(node.rid);
    }
    const QVariantList changes = order.changeSet(ordered, deletions, _added, diskId);
    return {{QStringLiteral("revision"), requestRevision()}, {QStringLiteral("change_set"), changes}};
}

int SyncRestClient::requestRevision()
{
    // A folder synced again had the server's changes in it passed over while it was left out:
    // asked from there, they come with the others (those applied already change nothing).
    int revision = _database->syncRevision();
    _foldersSyncedAgain.clear();
    for (const UserDatabase::LeftOutFolder &folder : _database->leftOutFolders()) {
        if (!folder.rejoined)
            continue;
        _foldersSyncedAgain << folder.rid;
        revision = qMin(revision, folder.revision);
    }
    return revision;
}

void SyncRestClient::syncMetadata()
{
    emit restSyncingMetadata();
    qDebug() << "Step 2: Metadata syncing ...";
    // A swap, too, is sent as the server holds its items: its first item steps aside under a
    // temporary name whatever the server holds, and another client that moved one of them
    // meanwhile would leave it there, its other steps left out.
    if (!_checkedDeletions && (holdsDeletions() || changeSetOrder().swapsThroughTemporaryName(syncDiskId()))) {
        askBeforeDeleting();
        return;
    }
    sendSyncRequest();
}

bool SyncRestClient::holdsDeletions() const
{
    return std::any_of(_removed.cbegin(), _removed.cend(),
                       [this](const FSNode &node) { return !_database->getRidByItemPath(node.item_path).isEmpty(); });
}

void SyncRestClient::askBeforeDeleting()
{
    // The same request with no changes of this client: the server's changes since the
    // revision the request proper carries, read but not applied (the reply to the request
    // proper brings them again, to be applied as ever).
    qDebug() << "the server's changes are asked for before local deletions or a swap are sent";
    _deletionQuestion = HTTPResponseHandlerSP(new SyncReplyHandler);
    if (!putSync(changesQuestion(), _deletionQuestion))
        _deletionQuestion.reset();
}

QVariantMap SyncRestClient::changesQuestion()
{
    return {{QStringLiteral("revision"), requestRevision()}, {QStringLiteral("change_set"), QVariantList()}};
}

bool SyncRestClient::askAboutGoneDownloads()
{
    if (!_engine)
        return false;
    _goneDownloads << _engine->takeDownloadsAnsweredGone();
    if (_goneDownloads.isEmpty())
        return false;
    // The same answer comes for a file the user may not download, or a version no longer held.
    qDebug() << "the server's changes are asked for:" << _goneDownloads.size()
             << "downloads were answered that it holds no such file";
    _goneQuestion = HTTPResponseHandlerSP(new SyncReplyHandler);
    if (!putSync(changesQuestion(), _goneQuestion))
        _goneQuestion.reset();
    return true;
}

void SyncRestClient::takeGoneDownloadsBroughtBy(const RemoteChangeSet &passChanges)
{
    if (_engine)
        _goneDownloads << _engine->takeDownloadsAnsweredGone();
    if (!_goneDownloads.isEmpty())
        _goneDownloads = GoneDownloads::notBroughtBy(_goneDownloads, passChanges, *_database);
}

void SyncRestClient::goneDownloadsAnswered(const RemoteChangeSet &serverChanges)
{
    const QList<GoneDownloads::Download> failed =
        GoneDownloads::notBroughtBy(std::exchange(_goneDownloads, {}), serverChanges, *_database);
    for (const GoneDownloads::Download &download : failed) {
        qWarning().noquote() << "the server refused the download of" << download.itemPath
                             << "though its changes do not delete it:" << download.message;
        FileSyncLog log;
        log.item_path = download.itemPath;
        log.state = FileSyncLog::SyncFailed;
        const QString local = gAppLocalPathFromItem(_syncDirPath, download.itemPath);
        log.flag = !local.isNull() && gAppPathTaken(local) ? FileSyncLog::ChangedFileTransferred : FileSyncLog::Created;
        log.error_desc = download.message;
        log.sync_timestamp = nowSeconds();
        _database->insertFileSyncLog(log);
    }
    if (!failed.isEmpty()) {
        // Its row still waits for the file: the retry of the failed run fetches it again.
        if (_engine)
            _engine->noteTransferFailed();
        if (FileSyncerQueue *relay = syncRelay())
            relay->updateSyncLogSlot();
    }
    finishRun();
}

void SyncRestClient::deletionQuestionAnswered(const RemoteChangeSet &serverChanges)
{
    _serverPlaces = ChangeSetOrder::placesOnServer(serverChanges);
    LocalDeletionCheck check(*_database, serverChanges, _syncDirPath);
    const ChangeSetOrder order = changeSetOrder();
    check.setFoundElsewhere(order.ridsOfWalkedMoves(), idsInNewFolders());
    check.setPlacesTaken(order.placesTakenByWalkedMoves());
    check.decide(_removed);
    check.keepWhatTheServerChanged(_syncDirPath);
    if (!check.keptItems().isEmpty()) {
        if (FileSyncerQueue *relay = syncRelay())
            relay->updateSyncLogSlot();
    }
    _checkedDeletions = check.deletions();
    for (const FSNode &held : check.heldItems())
        _heldDeletions.insert(held.item_path, held);
    for (const LocalDeletionCheck::SetAside &aside : check.setAsideItems())
        renameOnTheServer(aside.item, aside.itemPath);
    for (const FSNode &folder : check.takenOverFolders())
        moveContentOfFolderTakingPlaceOf(folder, check);
    sendSyncRequest();
}

void SyncRestClient::renameOnTheServer(const FSNode &item, const QString &itemPath)
{
    // Sent with the walk's renames, ordered before the move that takes its place; the reply's
    // rename takes its rows there, and its new version comes down there.
    FSNode renamed = item;
    renamed.old_item_path = item.item_path;
    renamed.item_path = itemPath;
    _renamed.insert(itemPath, renamed);
}

void SyncRestClient::moveContentOfFolderTakingPlaceOf(const FSNode &folder, const LocalDeletionCheck &check)
{
    const auto renamed = _renamed.constFind(folder.item_path);
    const FSNode taker = renamed != _renamed.cend() ? renamed.value() : _moved.value(folder.item_path);
    if (!taker.is_dir || taker.rid.isEmpty())
        return;
    qInfo().noquote() << "the content of" << taker.old_item_path << "moves into" << folder.item_path
                      << ", which the server keeps";
    // The folder's own rename or move is not sent (its place stays the kept folder's); what it
    // held goes there one by one, with the server ids it has. The emptied folder is deleted in
    // the next pass, once the reply has taken its content's rows to their new place.
    _renamed.remove(folder.item_path);
    _moved.remove(folder.item_path);
    const QString folderRid = folder.rid.isEmpty() ? _database->getRidByItemPath(folder.item_path) : folder.rid;
    bool allMoved = true;
    for (const FSNode &row : _database->findChildrenByItemPath(taker.old_item_path)) {
        if (row.rid.isEmpty() || parentOf(row.item_path) != taker.old_item_path)
            continue;
        // A name the server brought into the folder stays the server's item's: the moved item
        // takes a free one beside it, here first.
        const QString here = folder.item_path + QLatin1Char('\\') + nameOf(row.item_path);
        const QString itemPath = check.itemPathMovedInto(folderRid, folder.item_path, nameOf(row.item_path));
        if (itemPath.isEmpty() || (itemPath != here && !renameHere(here, itemPath, row.fileid))) {
            allMoved = false;
            continue;
        }
        FSNode moved = row;
        moved.old_item_path = row.item_path;
        moved.item_path = itemPath;
        moved.prid = folderRid;
        _moved.insert(moved.item_path, moved);
    }
    // A folder that still holds an item of the user's on the server is not deleted with it.
    if (!allMoved)
        return;
    FSNode emptied = taker;
    emptied.item_path = taker.old_item_path;
    emptied.old_item_path.clear();
    _heldDeletions.insert(emptied.item_path, emptied);
}

bool SyncRestClient::renameHere(const QString &fromItemPath, const QString &toItemPath, const QString &fileId) const
{
    const QString from = gAppLocalPathFromItem(_syncDirPath, fromItemPath);
    const QString to = gAppLocalPathFromItem(_syncDirPath, toItemPath);
    LocalChangeIgnoreList *ownChanges = LocalChangeIgnoreList::installed();
    // Without the login's local services nothing is changed in the sync folder.
    if (from.isNull() || to.isNull() || !ownChanges)
        return false;
    if (!gAppHoldsLocalItem(from, fileId)) {
        qWarning().noquote() << "not renamed: another item than the one synced is at" << from;
        return false;
    }
    const ExpectedLocalChanges::Step rename = ExpectedLocalChanges::beforeRename(_syncDirPath, from, to);
    if (!gAppShellFileOperation(from, to, QString(), FO_MOVE)) {
        ExpectedLocalChanges::stepFailed(rename);
        qWarning().noquote() << "cannot rename" << from << "to" << to << ", beside the server's item of its name";
        return false;
    }
    qInfo().noquote() << "moved beside the server's item of its name:" << fromItemPath << "->" << toItemPath;
    return true;
}

QSet<QString> SyncRestClient::idsInNewFolders() const
{
    QSet<QString> ids;
    for (auto content = _contentOf.cbegin(); content != _contentOf.cend(); ++content) {
        _newContent.forEachItem(content.value(), content.key(), [&](int item, const QString &) {
            ids.insert(WalkSnapshot::textOfId(_newContent.id(item)));
            return true;
        });
    }
    return ids;
}

void SyncRestClient::sendSyncRequest()
{
    // Every new item the walk found has been handed over by now, unless a new folder's
    // content waits for the folder's server id: the walk's records of them need not stay
    // through the reply, which lists every file of a first sync once more.
    if (_contentOf.isEmpty() && _addedFiles.isEmpty() && !_uploads.holdsNewFiles())
        _newContent = NewItemTree();
    // The upload step of thousands of files leaves tens of MB free in the heap, in pieces the
    // reply's reading cannot reuse: given back before the reply comes, they do not add to it.
    ProcessMemory::releaseFreeMemory();
    putSync(syncRequestBody(), HTTPResponseHandlerSP(new SyncReplyHandler));
}

bool SyncRestClient::putSync(const QVariantMap &content, const HTTPResponseHandlerSP &handler)
{
    HTTPErrorSP error;
    const QByteArray body = jsonBody(content, error);
    if (error) {
        _busy = false;
        qDebug().noquote() << "Error: " + error->message();
        qDebug() << "Sync finished.";
        emit restSyncFinished(false, QString());
        return false;
    }
    if (!_busy)
        return false;
    HTTPRequest *request =
        createRequest(QStringLiteral("/pda/%1/sync?get_sync_type=3").arg(userKey()), gHTTPMethodPut, body, false);
    request->responseHandler = handler;
    request->start();
    return true;
}

void SyncRestClient::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // A run stopped while its request was out applies nothing of the reply: the revision
    // stays, so the next run receives the same changes.
    if (!_busy) {
        qDebug() << "the sync reply arrived after the run was stopped: nothing is applied";
        return;
    }
    auto *handler = qobject_cast<SyncReplyHandler *>(request->responseHandler.data());
    if (!handler)
        return;
    if (_placesQuestion && request->responseHandler == _placesQuestion) {
        _placesQuestion.reset();
        takenPlacesAnswered(handler->takeChanges());
        return;
    }
    if (_deletionQuestion && request->responseHandler == _deletionQuestion) {
        _deletionQuestion.reset();
        deletionQuestionAnswered(handler->takeChanges());
        return;
    }
    if (_goneQuestion && request->responseHandler == _goneQuestion) {
        _goneQuestion.reset();
        goneDownloadsAnswered(handler->takeChanges());
        return;
    }
    _syncInfo = handler->syncInfo();
    RemoteChangeSet changes = handler->takeChanges();
    // Read while the snapshot still holds the folders these changes may delete.
    takeGoneDownloadsBroughtBy(changes);
    _placesLeftByServer = LeftOutMoves::placesLeftBy(*_database, syncDiskId(), changes);
    const LeftOutMoves::Waiting waiting =
        LeftOutMoves::setAside(*_database, _syncDirPath, syncDiskId(), _sentMoves, changes, idsInNewFolders());
    noteWaitingForRetry(waiting);
    startRemoteMetadataHandler(withoutHeldBack(std::move(changes)));
}

void SyncRestClient::noteWaitingForRetry(const LeftOutMoves::Waiting &waiting)
{
    if (waiting.rids.isEmpty())
        return;
    for (const QString &rid : waiting.rids) {
        _waitingForRetry.insert(rid);
        _placesWaitingForRetry.insert(_sentMoves.value(rid).item_path);
    }
    _heldBackInRun += waiting.heldBack;
    if (FileSyncerQueue *relay = syncRelay())
        relay->updateSyncLogSlot();
}

RemoteChangeSet SyncRestClient::withoutHeldBack(RemoteChangeSet changes)
{
    _changeSetHeldBack = false;
    if (_heldBackInRun.isEmpty())
        return changes;
    RemoteChangeSet kept;
    for (int i = 0; i < changes.size(); ++i) {
        const RemoteChange change = changes.at(i);
        if (_heldBackInRun.contains(change.rid)) {
            qInfo().noquote() << "held back, with the item that keeps its place: rid" << change.rid << change.fullName();
            _changeSetHeldBack = true;
            continue;
        }
        kept.append(change);
    }
    kept.squeeze();
    return kept;
}

void SyncRestClient::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    Q_UNUSED(request)
    const QString message = error ? error->message() : QString();
    qWarning().noquote() << "the sync request failed:" << message;
    if (!_busy)
        return;
    _busy = false;
    emit restSyncFinished(false, message);
}

void SyncRestClient::startRemoteMetadataHandler(RemoteChangeSet changes)
{
    stopRemoteMetadataHandler();
    _revisionDue = false;
    _changeSetApplied = false;
    _moreDownloadsReady = false;
    // The changes are the applier's; the run keeps the revision and the disk's sizes only.
    _metadataHandler = new RemoteMetadataHandler(std::move(changes), _engine, this);
    if (SessionServices *session = SessionServices::installed())
        session->updateSyncDiskSpace(_syncInfo, false);
    connect(_metadataHandler, &RemoteMetadataHandler::metadataMapped, this, &SyncRestClient::metadataMapped,
            Qt::DirectConnection);
    connect(_metadataHandler, &RemoteMetadataHandler::remoteMetadataHandled, this,
            &SyncRestClient::remoteMetadataHandled);
    connect(_metadataHandler, &RemoteMetadataHandler::syncStoped, this, &SyncRestClient::syncStopSlot);
    connect(_metadataHandler, &RemoteMetadataHandler::downloadsReady, this, &SyncRestClient::appliedDownloadsReady);
    _metadataHandler->start(QThread::InheritPriority);
}

void SyncRestClient::stopRemoteMetadataHandler()
{
    if (!_metadataHandler)
        return;
    if (_metadataHandler->isRunning()) {
        _metadataHandler->quit();
        _metadataHandler->wait();
    }
    delete _metadataHandler;
    _metadataHandler = nullptr;
}

void SyncRestClient::metadataMapped(const QString &itemPath, const QString &rid)
{
    // On the applier's thread: a connection of its own.
    UserDatabase database(gAppUserDatabasePathOf(_syncDirPath));
    FSNode &node = _added[itemPath];
    node.rid = rid;
    database.updateMetadata(node);
    database.removeFileSyncerByRid(rid);
    if (FileSyncerQueue *relay = syncRelay()) {
        FSNode reported = node;
        reported.state = 3;
        emit relay->queueStateChanged(reported);
    }
    FileSyncLog log;
    log.is_dir = node.is_dir;
    log.item_path = itemPath;
    log.state = FileSyncLog::Synced;
    log.flag = FileSyncLog::Created;
    log.sync_timestamp = nowSeconds();
    database.insertFileSyncLog(log);
    if (node.is_dir)
        database.removeRunNote(itemPath);
}

void SyncRestClient::syncStopSlot()
{
    if (!_busy)
        return;
    _busy = false;
    emit restSyncFinished(false, QString());
}

void SyncRestClient::remoteMetadataHandled(const QStringList &folderIds)
{
    if (!_busy || sender() != _metadataHandler)
        return;
    // A change that waits for its parent, or one held back, comes again only with the same
    // revision.
    _revisionDue = !_metadataHandler->hasWaitingChanges() && !_changeSetHeldBack;
    _changeSetApplied = true;
    _keptContentForAWalk = _keptContentForAWalk || _metadataHandler->hasKeptUnsyncedContent();
    WalkedItemClassifier classifier(*_database, _syncDirPath, _modified);
    WalkedItemClassifier::NextPass next;
    classifier.takeUpMovesWithoutServerEntry(changeSetOrder().renamedAndMoved(), next.added);
    _keptContentForAWalk = _keptContentForAWalk || classifier.keptContentForAWalk();
    // Sent in the next pass, as renames of the user's.
    const FSNodeMap outOfTemporaryNames = renameSentMovesOutOfTemporaryNames();
    classifier.classifyNewContent({_renamed, _moved, _added, _newContent, _contentOf}, next);
    // Their folders have been created now, or they never will be in this run.
    for (auto held = _awaitingFolder.cbegin(); held != _awaitingFolder.cend(); ++held) {
        next.added.insert(held.key(), held.value());
        if (held->is_dir && _contentOf.contains(held.key()))
            next.contentOf.insert(held.key(), _contentOf.value(held.key()));
    }
    _awaitingFolder.clear();
    // Their names are free now, or the server keeps them taken (a rename or delete it left out:
    // the upload then ends as the conflict it is).
    for (auto held = _awaitingFreedName.cbegin(); held != _awaitingFreedName.cend(); ++held)
        next.added.insert(held.key(), held.value());
    _awaitingFreedName.clear();
    _added = std::move(next.added);
    _addedFiles = std::move(next.addedFiles);
    for (const FSNode &node : outOfTemporaryNames)
        next.renamed.insert(node.item_path, node);
    _renamed = std::move(next.renamed);
    _moved = std::move(next.moved);
    _contentOf = std::move(next.contentOf);
    _folderIds = folderIds;
    queueWalkedItems();
    anaylyzeUpdateDir();
}

FSNodeMap SyncRestClient::renameSentMovesOutOfTemporaryNames()
{
    QHash<QString, FSNode> sent = std::exchange(_sentMoves, {});
    const QList<UserDatabase::SentTemporaryName> steps = _database->sentTemporaryNames();
    for (const UserDatabase::SentTemporaryName &step : steps) {
        std::unique_ptr<FSNode> row;
        if (!sent.contains(step.rid) && _database->getMetadataByrid(step.rid, row) && row) {
            FSNode node = *row;
            node.old_item_path = step.syncedPath;
            node.item_path = step.itemPath;
            sent.insert(step.rid, node);
        }
    }
    const FSNodeMap renames = LeftOutMoves::renameOutOfTemporaryNames(*_database, _syncDirPath, sent,
                                                                      std::exchange(_placesLeftByServer, {}));
    // Each has its own name now, or has taken one on disk, which the next walk finds.
    for (const UserDatabase::SentTemporaryName &step : steps)
        _database->removeSentTemporaryName(step.rid);
    return renames;
}

void SyncRestClient::anaylyzeUpdateDir()
{
    if (!_busy)
        return;
    if (_folderIds.isEmpty()) {
        storeRevisionOfChangeSet();
        syncFilesDown();
        return;
    }
    // This may run inside the previous lookup's own finished(): it goes once control is back
    // in the event loop.
    releaseLookup();
    auto *lookup = new GetDirStruct(_folderIds.takeFirst());
    _dirStruct = lookup;
    connect(lookup, &GetDirStruct::finished, this, &SyncRestClient::anaylyzeUpdateDir);
    // A failed lookup releases itself: the run ends with failure instead of waiting for ever.
    connect(lookup, &GetDirStruct::failed, this, &SyncRestClient::lookupFailed);
    lookup->start();
}

void SyncRestClient::lookupFailed(const QString &message)
{
    _dirStruct.clear();
    if (!_busy)
        return;
    // The other folders and the downloads go on. No revision is stored in this run: the next
    // run asks for the same changes, and it comes soon, as this one ends with failure.
    qWarning().noquote() << "a folder lookup failed; the run goes on and ends with failure:" << message;
    _revisionDue = false;
    _lookupFailure = message.isEmpty() ? kLookupFailedMessage : message;
    anaylyzeUpdateDir();
}

void SyncRestClient::storeRevisionOfChangeSet()
{
    if (!_revisionDue || !_lookupFailure.isNull())
        return;
    _revisionDue = false;
    // Beside the snapshot it describes; the options keep it too, as they always have.
    _database->setSyncRevision(_syncInfo.value(QStringLiteral("revision")).toInt());
    // Their changes passed over came with this change set.
    for (const QString &rid : std::exchange(_foldersSyncedAgain, {}))
        _database->removeLeftOutFolder(rid);
    if (SessionServices *session = SessionServices::installed())
        session->updateSyncDiskSpace(_syncInfo, true);
}

void SyncRestClient::releaseLookup()
{
    if (!_dirStruct)
        return;
    _dirStruct->disconnect(this);
    _dirStruct->deleteLater();
    _dirStruct.clear();
}

void SyncRestClient::appliedDownloadsReady()
{
    if (!_busy || sender() != _metadataHandler || _changeSetApplied)
        return;
    if (_earlyDownloads) {
        _moreDownloadsReady = true;
        return;
    }
    downloadAppliedFiles();
}

bool SyncRestClient::downloadAppliedFiles()
{
    _moreDownloadsReady = false;
    // A syncer ends the progress rows of downloads it is not given: a download cut short
    // (by an earlier run or batch) goes on only in a step that takes every missing file.
    if (!_database->getSyncingFiles(true).isEmpty())
        return false;
    const FileSyncer::DownloadPages pages = MissingFilePages(*_database, _syncDirPath);
    FSNodeMap first = pages();
    if (first.isEmpty())
        return false;
    qDebug() << "Step 4 begins while the server's changes are still applied";
    _earlyDownloads = true;
    startDownloads([first = std::move(first), pages]() mutable {
        return first.isEmpty() ? pages() : std::exchange(first, {});
    });
    return true;
}

void SyncRestClient::syncFilesDown()
{
    // The files applied so far are still being fetched: the rest follows them.
    if (_earlyDownloads) {
        _downloadStepDue = true;
        return;
    }
    qDebug() << "Step 4: File down syncing ...";
    startDownloads(MissingFilePages(*_database, _syncDirPath));
}

void SyncRestClient::startDownloads(const std::function<FSNodeMap()> &pages)
{
    // Called from the previous syncer's own signal: that one goes once control is back.
    if (_downSyncer) {
        _downSyncer->disconnect(this);
        _downSyncer.release()->deleteLater();
    }
    _downSyncer = makeSyncer(false);
    if (_busy)
        _downSyncer->syncDown(pages);
}

void SyncRestClient::fileSyncDownFinished()
{
    if (_earlyDownloads) {
        _earlyDownloads = false;
        if (!_busy)
            return;
        if (std::exchange(_downloadStepDue, false))
            syncFilesDown();
        else if (_moreDownloadsReady && !_changeSetApplied)
            downloadAppliedFiles();
        return;
    }
    // The next pass once control is back in the event loop, where the syncer that just ended
    // goes: nothing is gained by waiting longer.
    if (hasWalkedItems()) {
        QMetaObject::invokeMethod(this, &SyncRestClient::syncN, Qt::QueuedConnection);
        return;
    }
    // The end of the run waits a moment: the login's change handler gathers what the folder
    // watcher reports for a short while before it records it, and what it records while the
    // run goes (the files this run wrote among it) is kept for the next walk to look at.
    // A run that wrote nothing in the folder (nothing on the login's list of the program's
    // own changes, or no login's services at all) has nothing of its own in that batch.
    const LocalChangeIgnoreList *ownChanges = LocalChangeIgnoreList::installed();
    QTimer::singleShot(ownChanges && ownChanges->holdsPaths() ? kRunEndSettleMs : 0, this, &SyncRestClient::syncN);
}

void SyncRestClient::syncN()
{
    // A run stopped meanwhile neither starts a pass nor reports a finished sync.
    if (!_busy)
        return;
    if (hasWalkedItems()) {
        syncFilesUp();
        return;
    }
    if (askAboutGoneDownloads())
        return;
    finishRun();
}

void SyncRestClient::finishRun()
{
    _busy = false;
    qDebug() << "Sync finished.";
    // Items that waited in an earlier run and were not met again: synced, moved or gone since.
    LeftOutMoves::forgetPlacesNoLongerHeld(*_database, _placesWaitingForRetry);
    // Downloads cut short keep their rows: the next run continues them.
    _database->clearSyncerExceptResumable();
    if (FileSyncerQueue *relay = syncRelay())
        relay->updateSyncData();
    _folderIds.clear();
    if (!_lookupFailure.isNull()) {
        emit restSyncFinished(false, std::exchange(_lookupFailure, QString()));
        return;
    }
    emit restSyncFinished(true, QString());
}

void SyncRestClient::stopSync()
{
    _busy = false;
    _earlyDownloads = false;
    _downloadStepDue = false;
    _moreDownloadsReady = false;
    _uploads.clear();
    _awaitingFolder.clear();
    _awaitingFreedName.clear();
    _topUpPosted = false;
    stopRemoteMetadataHandler();
    releaseLookup();
    stopSyncer(_upSyncer);
    stopSyncer(_downSyncer);
}

void SyncRestClient::stopSyncer(std::unique_ptr<FileSyncer> &syncer)
{
    if (!syncer)
        return;
    // Its transfers end with it; it reports nothing more.
    syncer->disconnect();
    syncer->stop();
    syncer.release()->deleteLater();
}
