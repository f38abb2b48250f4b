#include "RemoteMetadataHandler.h"

#include "FileSyncLog.h"
#include "FileSyncerQueue.h"
#include "FileSystemHelpers.h"
#include "ParkedItems.h"
#include "RemoteChangeApplier.h"
#include "RemoteMetadataPass.h"
#include "SessionServices.h"
#include "SyncEngine.h"
#include "SyncedContentRemoval.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QHash>

#include <numeric>
#include <utility>

namespace {

// The second pass yields the disk and the database to the program's other threads once per
// batch of applied changes, never after its last change (the run's download step waits for
// the changes it needs), and commits its rows a batch at a time.
const int kPaceBatch = 100;
const unsigned long kPacePauseMs = 10;
const int kChangesPerCommit = 25;

// Whether something other than the recorded item lies at its recorded place (the item was
// replaced there, a folder by a file or the other way round). An object whose id cannot be
// read is not known to be the recorded one.
bool holdsAnotherObject(const QString &path, const FSNode &record)
{
    if (path.isEmpty() || !gAppPathTaken(path))
        return false;
    QString currentId;
    return record.fileid.isEmpty() || !gAppGetFileId(path, currentId) || currentId != record.fileid;
}

} // namespace

RemoteMetadataHandler::RemoteMetadataHandler(RemoteChangeSet changes, SyncEngine *engine, QObject *parent)
    : QThread(parent)
    , _changes(std::move(changes))
    , _engine(engine)
{
    setObjectName(QStringLiteral("vek-sync-meta"));
}

RemoteMetadataHandler::~RemoteMetadataHandler() = default;

void RemoteMetadataHandler::quit()
{
    QThread::quit();
    _stopRequested.store(true);
}

void RemoteMetadataHandler::run()
{
    QStringList folderIds;
    // Handed over: the change set goes with the pass.
    if (!handleRemoteMetadata(std::exchange(_changes, {}), folderIds)) {
        // Also when the pass ended for want of local services: the run must not wait for a
        // signal that never comes.
        stopAfterFailure();
        return;
    }
    // A stopped pass is not complete: the run that stopped it waits for nothing.
    if (_stopRequested.load())
        return;
    // The revision is the run's to store, on its own thread, once the folders named here
    // have been looked up too.
    emit remoteMetadataHandled(folderIds);
}

void RemoteMetadataHandler::stopAfterFailure()
{
    _stopRequested.store(true);
    if (!_stopSignalled.exchange(true))
        emit syncStoped();
}

bool RemoteMetadataHandler::failAfterRefusedCommit()
{
    qWarning() << "the database refused the rows of the server's changes: the run fails and is tried again";
    stopAfterFailure();
    return false;
}

void RemoteMetadataHandler::pause(unsigned long milliseconds)
{
    if (QThread::currentThread() == this)
        QThread::msleep(milliseconds);
}

QString RemoteMetadataHandler::walkedPathByRid(const QString &rid, int kind) const
{
    return _engine ? _engine->walkedPathByRid(rid, kind) : QString();
}

bool RemoteMetadataHandler::isLocallyModified(const QString &itemPath) const
{
    return _engine && !itemPath.isEmpty() && _engine->isLocallyModified(itemPath);
}

QString RemoteMetadataHandler::walkedLocalPath(const RemoteMetadataPass &pass, const QString &rid, int kind) const
{
    const QString itemPath = walkedPathByRid(rid, kind);
    return itemPath.isEmpty() ? QString() : pass.localPath(itemPath);
}

bool RemoteMetadataHandler::handleRemoteMetadata(const RemoteChangeSet &entries, QStringList &folderIds)
{
    qDebug() << "Step 3: Handle remote metadata ...";
    RemoteMetadataPass pass;
    if (!pass.isReady()) {
        qWarning() << "no sync folder or user database; no remote change applied";
        _stopRequested.store(true);
        return false;
    }
    // Deletions are applied as they come; then folders before files, as an order of the
    // entries (tens of thousands of entries are not copied into lists of each kind).
    QVector<int> order;
    order.reserve(entries.size());
    QVector<int> files;
    for (int i = 0; i < entries.size(); ++i) {
        if (_stopRequested.load())
            break;
        const RemoteChange change = entries.at(i);
        if (!change.hasRid) {
            qDebug() << "It's an uncompleted metadata, ignore!";
            continue;
        }
        if (change.rid.isEmpty()) {
            qDebug() << "Rid is empty, ignore!";
            continue;
        }
        if (change.isDeletion()) {
            if (!applyDeletion(pass, change.rid))
                return false;
            continue;
        }
        if (change.isFolder)
            order.append(i);
        else
            files.append(i);
    }
    order += files;
    if (!applyChanges(pass, entries, std::move(order), folderIds))
        return false;
    if (SessionServices *services = SessionServices::installed()) {
        if (FileSyncerQueue *queue = services->fileSyncerQueue())
            emit queue->updateSyncSignal();
    }
    return true;
}

bool RemoteMetadataHandler::applyDeletion(RemoteMetadataPass &pass, const QString &rid)
{
    qDebug().noquote() << "Handle remote removed ... rid=" << rid;
    UserDatabase &database = pass.database();
    std::unique_ptr<FSNode> record;
    database.getMetadataByrid(rid, record);
    if (!record)
        return true;
    const QString itemPath = record->item_path;
    if (record->is_dir && pass.isSyncedAgain(rid))
        return keepFolderSyncedAgain(pass, *record);
    const QString leftOut =
        pass.leftOutFolderOf(record->is_dir ? itemPath : RemoteMetadataPass::parentItemPath(itemPath));
    if (!leftOut.isNull()) {
        // Not synced any more (its row says so): what may be another account's sync folder
        // keeps its content, and the item its row.
        qInfo().noquote() << "the server deleted" << itemPath << "; left as it is:" << leftOut
                          << "is left out of the sync";
        return true;
    }
    const QString recordedPath = pass.localPath(itemPath);
    const bool inUse = recordedPath.isEmpty() || gAppIsFileInUse(recordedPath);
    // What is recorded as unsynced at a place another object took is that object's (a file
    // that had not settled when the walk found it waits there), and stays for the walk that
    // takes it up: the server deleted the item that was there before.
    const bool replacedHere = holdsAnotherObject(recordedPath, *record);
    // Where the item was found, and what of it stays because it is not synced.
    QString remaining;
    QStringList kept;

    // Conflicts 2 and 3: the local file is the user's own; nothing on disk is touched.
    if (record->file_conflict < 2) {
        bool removed = false;
        if (itemPath.isEmpty() || itemPath == RemoteMetadataPass::rootPath() || recordedPath.isEmpty()
            || !RemoteMetadataPass::hasLocalServices()) {
            removed = false;
        } else {
            for (const QString &path : {recordedPath, walkedLocalPath(pass, rid, 3), walkedLocalPath(pass, rid, 4)}) {
                if (gAppPathTaken(path)) {
                    remaining = path;
                    break;
                }
            }
            removed = true; // already gone
            if (!remaining.isEmpty()) {
                SyncedContentRemoval removal(pass, [this](const QString &path) { return isLocallyModified(path); });
                removed = removal.remove(remaining, *record);
                kept = removal.keptPaths();
            }
        }
        if (record->file_conflict == 1)
            database.removeFileSyncLogByItemPath(itemPath);
        if (!removed) {
            pass.writeLog(record->is_dir, itemPath, FileSyncLog::SyncFailed, FileSyncLog::Removed,
                          inUse ? QStringLiteral("程序占用中,文件删除失败") : QStringLiteral("文件删除失败"));
            qCritical().noquote() << "Delete file error: " << itemPath;
            stopAfterFailure();
            return false;
        }
    } else {
        database.removeFileSyncLogByItemPath(itemPath);
    }

    // A file kept for its edit goes up as a new file with the walk that follows at once (see
    // hasKeptUnsyncedContent).
    const bool editKept = !record->is_dir && !kept.isEmpty();
    pass.writeLog(record->is_dir, itemPath, FileSyncLog::Synced, FileSyncLog::Removed,
                  editKept ? FileSyncLog::editUploadedAsNewFileNote() : QString());
    database.removeMetadataByRid(rid, true, record->file_conflict != 0 || replacedHere);
    database.removeFileSyncer2(itemPath);
    if (!kept.isEmpty())
        keepUnsynced(pass, itemPath, remaining, kept);
    return true;
}

bool RemoteMetadataHandler::keepFolderSyncedAgain(RemoteMetadataPass &pass, const FSNode &record)
{
    // Where the walk found it: at its place, or renamed or moved there.
    QString remaining;
    for (const QString &path : {pass.localPath(record.item_path), walkedLocalPath(pass, record.rid, 3),
                                walkedLocalPath(pass, record.rid, 4)}) {
        if (gAppPathTaken(path)) {
            remaining = path;
            break;
        }
    }
    qInfo().noquote() << "the server deleted" << record.item_path
                      << "while it was left out of the sync; kept, it goes up as new:" << remaining;
    UserDatabase &database = pass.database();
    // Its rows and those below it; nothing on disk.
    database.removeMetadataByRid(record.rid, true, true);
    database.removeFileSyncer2(record.item_path);
    if (!remaining.isEmpty())
        keepUnsynced(pass, record.item_path, remaining, {remaining});
    return true;
}

void RemoteMetadataHandler::keepUnsynced(RemoteMetadataPass &pass, const QString &deletedItemPath,
                                         const QString &remaining, const QStringList &kept)
{
    for (const QString &path : kept)
        qInfo().noquote() << "The server deleted" << deletedItemPath << "; kept, not synced:" << path;
    _keptUnsyncedContent.store(true);
    // No longer known to the snapshot: the next walk takes what stayed up as new, from the
    // top of what stayed.
    const QString remainingItemPath = pass.itemPathOf(remaining);
    if (!remainingItemPath.isEmpty())
        pass.database().updateUnsyncedItem(
            remainingItemPath, static_cast<quint32>(QFileInfo(remaining).lastModified().toSecsSinceEpoch()), 0);
}

bool RemoteMetadataHandler::handleRemoteMetadata2(const QList<RemoteChange> &changes, QStringList &folderIds)
{
    RemoteMetadataPass pass;
    if (!pass.isReady()) {
        qWarning() << "no sync folder or user database; no remote change applied";
        _stopRequested.store(true);
        return false;
    }
    RemoteChangeSet entries;
    for (const RemoteChange &change : changes)
        entries.append(change);
    QVector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    return applyChanges(pass, entries, std::move(order), folderIds);
}

int RemoteMetadataHandler::firstFinalChange(RemoteMetadataPass &pass, const RemoteChangeSet &changes,
                                            const QVector<int> &order) const
{
    // From the end back to the last change that may still move, rename or take a place of
    // something the snapshot knows: a folder change, a change of a known item, or any but
    // the first change of one item.
    QHash<QString, int> changesPerItem;
    for (const int at : order)
        ++changesPerItem[changes.at(at).rid];
    for (int i = order.size() - 1; i >= 0; --i) {
        const RemoteChange change = changes.at(order.at(i));
        if (change.isFolder || changesPerItem.value(change.rid) > 1 || pass.database().isRidExists(change.rid))
            return i + 1;
    }
    return 0;
}

bool RemoteMetadataHandler::applyChanges(RemoteMetadataPass &pass, const RemoteChangeSet &changes, QVector<int> order,
                                         QStringList &folderIds)
{
    RemoteChangeApplier applier(*this, pass, folderIds);
    // Downloads may begin once every change that could move, rename or take the place of
    // a file has been applied (from this position of the first round on, while no change
    // waits for its parent): the rows then committed are final for the download step.
    const int finalFrom = firstFinalChange(pass, changes, order);
    // A commit the database refuses (a full disk) fails the pass: the run fails and is tried
    // again, with the same revision, rather than end as if the changes were applied.
    const auto commit = [this, &pass](bool downloadsMayBegin) {
        const bool held = pass.holdsWrites();
        if (!pass.commitWrites())
            return false;
        if (held && downloadsMayBegin)
            emit downloadsReady();
        return true;
    };
    // A parent may come later in the change set than its content: rounds go on while they
    // bring waiting changes on. The first round is the whole change set in its order.
    QVector<int> waiting = std::move(order);
    bool firstRound = true;
    int applied = 0;
    int held = 0;
    bool pauseDue = false;
    while (!waiting.isEmpty()) {
        QVector<int> stillWaiting;
        for (int i = 0; i < waiting.size(); ++i) {
            const RemoteChange change = changes.at(waiting.at(i));
            if (_stopRequested.load()) {
                pass.commitWrites(); // what was applied stays
                return true;
            }
            const bool downloadsMayBegin = firstRound && i >= finalFrom && stillWaiting.isEmpty();
            // Taken before the next change rather than after the last of a batch, so that
            // the pass never ends on a pause; the other threads write while it lasts.
            if (pauseDue) {
                if (!commit(downloadsMayBegin))
                    return failAfterRefusedCommit();
                held = 0;
                pause(kPacePauseMs);
                pauseDue = false;
            }
            // From there on the rows of the pass are read by the download step beside it:
            // they are written together, without holding the write lock while the pass works.
            if (downloadsMayBegin != pass.defersWrites()) {
                if (!commit(downloadsMayBegin))
                    return failAfterRefusedCommit();
                held = 0;
                pass.deferWrites(downloadsMayBegin);
            }
            pass.holdWrites();
            const RemoteChangeApplier::Outcome outcome = applier.apply(change);
            if (outcome == RemoteChangeApplier::Failed) {
                pass.commitWrites();
                stopAfterFailure();
                return false;
            }
            if (outcome == RemoteChangeApplier::Waiting)
                stillWaiting << waiting.at(i);
            else if (outcome == RemoteChangeApplier::Applied)
                pauseDue = ++applied % kPaceBatch == 0;
            // A few dozen rows at a time: the other threads' writes never wait long for them.
            if (pass.takeCommitDue() || ++held >= kChangesPerCommit) {
                if (!commit(firstRound && i + 1 >= finalFrom && stillWaiting.isEmpty()))
                    return failAfterRefusedCommit();
                held = 0;
            }
        }
        if (stillWaiting.size() == waiting.size())
            break;
        waiting = stillWaiting;
        firstRound = false;
    }
    if (!pass.commitWrites())
        return failAfterRefusedCommit();
    // An item set aside whose own change did not come (it waits for its parent) does not keep
    // the temporary name past the pass.
    ParkedItems::takeBack(pass.database(), pass.syncDir());
    for (const int at : qAsConst(waiting)) {
        const RemoteChange change = changes.at(at);
        qInfo().noquote() << QStringLiteral("rid %1 waits for its parent %2, which is not known yet").arg(change.rid, change.prid);
    }
    if (!waiting.isEmpty())
        _waitingChanges.store(true);
    return true;
}
