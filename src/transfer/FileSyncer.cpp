#include "FileSyncer.h"

#include "AppPaths.h"
#include "DbTransaction.h"
#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "FileStatus.h"
#include "FileTransferDown.h"
#include "FileTransferUp.h"
#include "ItemPath.h"
#include "LocalItemRemoval.h"
#include "MoveFileOverride.h"
#include "ProcessMemory.h"
#include "SettledChecksum.h"
#include "TransferSyncHooks.h"
#include "User.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QTimer>
#include <QUuid>

namespace {

const qint64 kMaxPrivateCopySize = 52428800;
// What happens within this time goes into one commit: with several small files ending per
// pass, a commit per pass would write the same database pages again and again.
const int kWriteGatherMs = 25;
// Thousands of small transfers free their buffers on several threads' heaps, in pieces the
// next ones do not fit in exactly: given back to the system every so many ends, they do not
// pile up in the resident size.
const int kEndsPerHeapRelease = 500;

quint32 nowSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

QString syncDir()
{
    User *user = gAppCurrentUser();
    return user ? user->syncDirPath() : QString();
}

QString localPathOf(const QString &itemPath)
{
    return gAppLocalPathFromItem(syncDir(), itemPath);
}

// One statx, in UTC: a local-time conversion would make the C library read the time zone
// files again for every file.
FileStatus statusOf(const QString &path)
{
    return FileStatus::following(QFile::encodeName(path));
}

quint32 lastWriteOf(const QString &path)
{
    return quint32(statusOf(path).modifiedSeconds());
}

// A download's staging file carries a name of its own kind, so the start-up clean-up can tell
// it from the transfer queue's staging files and the private copies of uploads, which share
// the folder.
const QString kDownloadStagingPrefix = QStringLiteral("sync-down-");

// cache: the user's cache folder, made once for a whole list (gAppEnsureUserCacheDir).
QString newStagingPath(const QString &cache)
{
    return cache.isEmpty() ? QString()
                           : cache + QLatin1Char('/') + kDownloadStagingPrefix
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The blocks verified in a staging file count only for the version they were fetched from,
// and only while the file is there.
bool canResume(const FSNode &row, const FSNode &item)
{
    if (row.file_revision != item.file_revision)
        return false;
    if (!row.file_checksum.isEmpty() && !item.file_checksum.isEmpty()
        && row.file_checksum.compare(item.file_checksum, Qt::CaseInsensitive) != 0)
        return false;
    return !row.cache_path.isEmpty() && QFileInfo::exists(row.cache_path);
}

// The server answers that end a download for good: the file (402) or its folder (601) is gone.
bool endsDownloadForGood(int code)
{
    return code == 402 || code == 601;
}

void keepResumeState(const FileTransferSP &loader, FSNode row, UserDatabase &database)
{
    // The next attempt continues in the same staging file from the blocks verified so far.
    row.cache_path = loader->_localPath;
    row.block_list = loader->blockList().join(QLatin1Char(','));
    row.file_transferred = loader->_confirmedBytes;
    row.state = FileTransfer::Waiting;
    if (!database.updateSyncerQueue(row, false)) {
        qWarning().noquote() << "no resume state kept for" << row.item_path;
        gAppDeleteStagingFile(loader->_localPath);
    }
}

int errorCode(const HTTPErrorSP &error)
{
    return error ? error->code() : 0;
}

} // namespace

void FileSyncer::removeAbandonedStagingFiles(const QString &syncDir)
{
    const QString hidden = gAppHiddenDirOf(syncDir);
    const QDir cache(hidden + QStringLiteral("/cache"));
    if (hidden.isEmpty() || !cache.exists())
        return;
    const QStringList staged =
        cache.entryList({kDownloadStagingPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    if (staged.isEmpty())
        return;
    // Only this syncer's download staging files that no progress row names: the transfer
    // queue's staging files and the private copies of uploads have other names and owners.
    UserDatabase database(hidden + QStringLiteral("/vek.db"));
    QStringList rowPaths;
    if (!database.getSyncerCachePaths(rowPaths)) {
        qWarning() << "progress rows unreadable: download staging files left as they are";
        return;
    }
    QSet<QString> named;
    for (const QString &path : qAsConst(rowPaths))
        named.insert(QFileInfo(path).fileName());
    for (const QString &name : staged) {
        if (!named.contains(name)) {
            qDebug().noquote() << "abandoned download staging file removed:" << name;
            gAppDeleteStagingFile(cache.filePath(name));
        }
    }
}

FileSyncer::FileSyncer(QObject *parent)
    : FileTransferQueue(parent)
    , _database(std::make_unique<UserDatabase>())
{
    // Connected first, so the last outcomes are written before anyone hears of the end.
    connect(this, &FileTransferQueue::finished, this, &FileSyncer::writeOutcomes);
}

FileSyncer::~FileSyncer()
{
    disconnect();
    // What ended is written even when nobody listens any more.
    writeOutcomes();
    for (const FileTransferSP &loader : qAsConst(_loaders))
        releaseRecord(loader);
    for (const FileTransferSP &loader : qAsConst(_runningLoaders))
        releaseRecord(loader);
    for (const FileTransferSP &loader : qAsConst(_pendingLoaders))
        releaseRecord(loader);
    // The private copy of a waiting upload is the syncer's own, as a made one's is.
    for (const WaitingTransfer &waiting : _waiting) {
        if (waiting.upload && !waiting.upload->copyPath.isEmpty())
            QFile::remove(waiting.upload->copyPath);
    }
}

void FileSyncer::releaseRecord(const FileTransferSP &loader)
{
    if (!loader || !loader->isSyncTransfer())
        return;
    // The private copy of a file in use is the syncer's own: it goes with its transfer.
    // (The transfer's own clean-up removes only items the snapshot knows.)
    if (loader->_keepCacheFile == 0 && !loader->_cachePath.isEmpty()) {
        QFile::remove(loader->_cachePath);
        loader->_cachePath.clear();
    }
    delete static_cast<FSNode *>(loader->_record);
    loader->_record = nullptr;
}

bool FileSyncer::isSyncPaused()
{
    TransferSyncHooks *hooks = TransferSyncHooks::installed();
    return hooks && hooks->isSyncPaused();
}

bool FileSyncer::privateCopyOf(const QString &localPath, const SettledChecksum &hashed, QString &copyPath) const
{
    copyPath.clear();
    // A settled file that a program still holds open (a document being edited) is sent from
    // a copy of its own, so the program may write it again meanwhile.
    if (!gAppIsFileInUse(localPath))
        return true;
    if (hashed.size() > kMaxPrivateCopySize) {
        qDebug().noquote() << "in use and too large for a private copy, left for a later run:" << localPath;
        return false;
    }
    const QString cache = gAppEnsureUserCacheDir();
    if (cache.isEmpty())
        return false;
    copyPath = cache + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!gAppShellFileOperation(localPath, copyPath, QString(), FO_COPY)) {
        qDebug().noquote() << "private copy failed, left for a later run:" << localPath;
        copyPath.clear();
        return false;
    }
    // The copy holds the hashed bytes only when the file did not change while it was copied.
    if (!FileTransferUp::isHashedVersion(localPath, hashed.size(), hashed.lastModified()) || QFileInfo(copyPath).size() != hashed.size()) {
        qDebug().noquote() << "changed while it was copied, left for a later run:" << localPath;
        QFile::remove(copyPath);
        copyPath.clear();
        return false;
    }
    return true;
}

// row: the pending-sync row to resume (pendingRow), else the item itself.
bool FileSyncer::queueUpload(FSNode row, const FSNode &item, bool pendingRow)
{
    const QString localPath = localPathOf(item.item_path);
    if (localPath.isEmpty()) {
        qWarning().noquote() << "item path outside the sync folder, skipped:" << item.item_path;
        return false;
    }
    // What is sent, and what the snapshot records once the server has the whole file, come
    // from one settled look at the file (the walk's, while the file is as the walk saw it). A
    // file still being written (or written a moment ago) is not sent: it keeps its unsynced
    // and pending rows and waits for a later run.
    const SettledChecksum hashed =
        SettledChecksum::takeUnlessRead(localPath, item.file_checksum, item.file_size, item.last_modified);
    if (!hashed.isValid()) {
        qDebug().noquote() << "not settled (being written?), left for a later run:" << localPath;
        return false;
    }
    QString copyPath;
    if (!privateCopyOf(localPath, hashed, copyPath))
        return false;
    const QString checksum = hashed.checksum();
    qint64 confirmed = 0;
    int referenceVersion = 0;
    QString referenceChecksum = pendingRow ? row.file_checksum : checksum;
    std::unique_ptr<FSNode> snapshot;
    // A new file has no server id yet, so no snapshot row to continue from.
    if (!item.rid.isEmpty() && _database->getMetadataByrid(item.rid, snapshot) && snapshot) {
        confirmed = snapshot->file_transferred;
        referenceChecksum = snapshot->file_checksum;
        referenceVersion = snapshot->file_revision;
    }
    // Bytes confirmed for other content are worth nothing: a changed file starts over.
    const bool changed = referenceChecksum != checksum;
    if (changed)
        confirmed = 0;
    if (pendingRow) {
        if (changed || row.file_checksum != checksum)
            row.file_transferred = 0;
        row.fileid = item.fileid;
    } else {
        row.file_transferred = confirmed;
        row.upordown = 0;
        if (row.id.isEmpty())
            row.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    // The pending row keeps what was hashed, so a later run knows what it resumes.
    row.file_checksum = checksum;
    row.file_size = hashed.size();
    row.last_modified = hashed.lastModified();
    if (pendingRow)
        _queuedRows.append({row, true});
    auto waiting = std::make_unique<WaitingUpload>();
    waiting->rid = item.rid.isEmpty() ? QStringLiteral("-1") : item.rid;
    waiting->folderId = item.prid;
    waiting->copyPath = copyPath;
    waiting->confirmed = confirmed;
    if (!changed)
        qDebug() << "file Version : " << referenceVersion;
    waiting->version = changed ? item.file_revision + 1 : referenceVersion + 1;
    waiting->record = row;
    emit stateChanged(row);
    if (makesAtOnce())
        addLoader(makeUpload(*waiting));
    else
        _waiting.push_back({row.item_path, false, std::move(waiting)});
    if (!pendingRow)
        _queuedRows.append({row, false});
    return true;
}

FileTransfer *FileSyncer::makeUpload(WaitingUpload &waiting)
{
    auto *up = new FileTransferUp;                     // owned by the queue once it takes it
    auto *row = new FSNode(std::move(waiting.record)); // freed when the transfer ends
    up->_record = row;
    up->_rid = waiting.rid;
    up->_folderId = waiting.folderId;
    up->_localPath = localPathOf(row->item_path);
    up->_cachePath = std::exchange(waiting.copyPath, {});
    // What was hashed, as the progress row keeps it.
    up->_checksum = row->file_checksum;
    up->_checksumTime = row->last_modified;
    up->_fileSize = row->file_size;
    up->_confirmedBytes = waiting.confirmed;
    up->_uploadType = 0;
    up->_version = waiting.version;
    takeSyncRows(up);
    return up;
}

FileTransfer *FileSyncer::makeDownload(FSNode record, qint64 confirmed)
{
    auto *down = new FileTransferDown(true);            // owned by the queue once it takes it
    auto *row = new FSNode(std::move(record));          // freed when the transfer ends
    down->_record = row;
    down->_localPath = row->cache_path;
    down->_rid = row->rid;
    down->_version = row->file_revision;
    down->_fileSize = row->file_size;
    // A file whose every block came in before is checked against it without asking.
    down->_serverChecksum = row->file_checksum;
    down->_confirmedBytes = confirmed;
    down->setBlockList(row->block_list);
    takeSyncRows(down);
    return down;
}

FileTransfer *FileSyncer::makeWaitingDownload(const WaitingTransfer &waiting)
{
    FSNode row;
    if (!_database->getSyncingFile(waiting.itemPath, true, row)) {
        qWarning().noquote() << "progress row gone, not fetched:" << waiting.itemPath;
        return nullptr;
    }
    if (waiting.resumed)
        return makeDownload(row, row.file_transferred);
    // A new download reports into the snapshot's row of the file, with the staging file and
    // the version its progress row names.
    std::unique_ptr<FSNode> snapshot;
    if (!_database->getMetadataByrid(row.rid, snapshot) || !snapshot) {
        row.file_transferred = 0;
        return makeDownload(row, 0);
    }
    FSNode record = std::move(*snapshot);
    record.id = row.id;
    record.cache_path = row.cache_path;
    record.file_revision = row.file_revision;
    record.file_size = row.file_size;
    record.file_checksum = row.file_checksum;
    record.upordown = 1;
    return makeDownload(std::move(record), 0);
}

bool FileSyncer::makesAtOnce() const
{
    return _waiting.empty() && pendingCount() < maxCount();
}

int FileSyncer::unmadeCount() const
{
    return int(_waiting.size());
}

FileTransfer *FileSyncer::makeNextTransfer()
{
    if (_waiting.empty())
        return nullptr;
    WaitingTransfer next = std::move(_waiting.front());
    _waiting.pop_front();
    return next.upload ? makeUpload(*next.upload) : makeWaitingDownload(next);
}

DbTransaction FileSyncer::transaction(const char *method) const
{
    const QString connection = _database->connectionName();
    return DbTransaction(QSqlDatabase::database(connection, false), "FileSyncer", method, connection.isEmpty());
}

void FileSyncer::writeQueuedRows()
{
    const QList<QueuedRow> rows = std::exchange(_queuedRows, {});
    if (rows.isEmpty())
        return;
    // One transaction for the whole list; the transfers start only after it.
    DbTransaction transaction = this->transaction(__func__);
    for (const QueuedRow &queued : rows)
        writeQueuedRow(queued.row, queued.pending);
    transaction.commit();
}

void FileSyncer::writeQueuedRow(const FSNode &row, bool pending)
{
    if (pending)
        _database->updateSyncerQueue(row, false);
    else if (_database->isFileInSyncQueue(row.item_path))
        _database->updateSyncerQueue(row, true);
    else
        _database->insertFileSyncer(row);
}

bool FileSyncer::syncUp(FSNodeMap items)
{
    const bool queuedAll = queueUploads(std::move(items));
    writeQueuedRows();
    if (!queuedAll)
        return true;
    // Files given to a running syncer join those it holds.
    emit remain(loaderCount());
    emit updateData();
    loadNextInQueueSoon();
    return true;
}

bool FileSyncer::queueUploads(FSNodeMap items)
{
    // The rows left by an earlier run or batch resume first. The table holds the rows of the
    // whole run (tens of thousands of files come a batch at a time): the rows of this batch's
    // range of paths are read at once rather than the whole table for every batch. An item
    // the range did not bring (the table orders paths by their UTF-8 bytes, the list by
    // UTF-16 units) is looked up by its path.
    const FSNodeMap inRange =
        items.isEmpty() ? FSNodeMap() : _database->getSyncingFilesBetween(items.firstKey(), items.lastKey(), false);
    QList<QPair<FSNode, FSNode>> resumed;
    FSNode row;
    for (auto it = items.begin(); it != items.end();) {
        const auto found = inRange.constFind(it.key());
        if (found != inRange.cend() || _database->getSyncingFile(it.key(), false, row)) {
            resumed.append({found != inRange.cend() ? found.value() : row, it.value()});
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &rowAndItem : qAsConst(resumed)) {
        if (isSyncPaused())
            return false;
        queueUpload(rowAndItem.first, rowAndItem.second, true);
    }
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (isSyncPaused())
            return false;
        queueUpload(it.value(), it.value(), false);
    }
    return true;
}

bool FileSyncer::syncDown(FSNodeMap items)
{
    emit remain(items.size());
    syncDownPages([&items] { return std::exchange(items, {}); });
    return true;
}

int FileSyncer::syncDown(const DownloadPages &nextPage)
{
    const int queued = syncDownPages(nextPage);
    emit remain(queued);
    return queued;
}

int FileSyncer::syncDownPages(const DownloadPages &nextPage)
{
    int queued = 0;
    bool queuedAll = false;
    {
        // The rows go in as each download is queued, in one transaction: the transfers
        // start only after its commit.
        DbTransaction transaction = this->transaction(__func__);
        queuedAll = queueDownloads(nextPage, queued);
        transaction.commit();
    }
    if (queuedAll) {
        emit updateData();
        loadNextInQueueSoon();
    }
    return queued;
}

void FileSyncer::queueDownload(FSNode row, qint64 confirmed, bool resumed)
{
    if (makesAtOnce())
        addLoader(makeDownload(std::move(row), confirmed));
    else
        _waiting.push_back({row.item_path, resumed, nullptr});
}

bool FileSyncer::queueDownloads(const DownloadPages &nextPage, int &queued)
{
    const QString cache = gAppEnsureUserCacheDir();
    const FSNodeMap pending = _database->getSyncingFiles(true);
    // The items of rows an earlier attempt left, as handed in now; the new ones wait after
    // them, as their paths only, until every page is read.
    FSNodeMap toResume;
    std::deque<WaitingTransfer> fresh;
    for (FSNodeMap page = nextPage(); !page.isEmpty(); page = nextPage()) {
        for (auto it = page.cbegin(); it != page.cend(); ++it) {
            if (isSyncPaused())
                return false;
            if (pending.contains(it.key())) {
                toResume.insert(it.key(), it.value());
                continue;
            }
            FSNode item = it.value();
            item.cache_path = newStagingPath(cache);
            item.upordown = 1;
            if (item.id.isEmpty())
                item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            writeQueuedRow(item, false);
            fresh.push_back({item.item_path, false, nullptr});
            ++queued;
        }
    }
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (isSyncPaused())
            return false;
        const auto found = toResume.constFind(it.key());
        if (found == toResume.cend()) {
            // The item is no longer to be fetched (it was deleted, or it is in place): its
            // half-done download ends here.
            gAppDeleteStagingFile(it.value().cache_path);
            _database->removeFileSyncerById(it.value().id);
            continue;
        }
        const FSNode &item = found.value();
        FSNode row = it.value();
        if (!canResume(row, item)) {
            // The server has another version than the half-done download, or the staging
            // file is gone: start over in a new staging file.
            gAppDeleteStagingFile(row.cache_path);
            row.cache_path = newStagingPath(cache);
            row.file_transferred = 0;
            row.block_list.clear();
            row.file_checksum = item.file_checksum;
            row.file_revision = item.file_revision;
            row.file_size = item.file_size;
            _database->updateSyncerQueue(row, false);
        }
        const qint64 confirmed = row.file_transferred;
        queueDownload(std::move(row), confirmed, true);
        ++queued;
    }
    for (WaitingTransfer &waiting : fresh) {
        FileTransfer *made = makesAtOnce() ? makeWaitingDownload(waiting) : nullptr;
        if (made)
            addLoader(made);
        else
            _waiting.push_back(std::move(waiting));
    }
    return true;
}

void FileSyncer::handleLoaderProgress(const FileTransferSP &loader, qint64, qint64 transferred, int)
{
    FSNode *record = loader->syncRecord();
    if (!record)
        return;
    record->rid = loader->_rid;
    record->state = loader->_state;
    record->file_transferred = transferred;
    emit stateChanged(*record);
}

void FileSyncer::fileDidRemoteCreated(FileTransferSP loader)
{
    FSNode *record = loader ? loader->syncRecord() : nullptr;
    if (!record)
        return;
    Outcome write;
    write.loader = loader;
    write.kind = Outcome::RemoteCreated;
    auto created = std::make_shared<FSNode>(*record);
    created->rid = loader->_rid;
    created->state = loader->_state;
    write.created = std::move(created);
    // Written with the other writes gathered with it, before any later row of
    // this transfer: until then a restart finds the file as not yet sent, and asks again.
    queueWrite(std::move(write));
}

void FileSyncer::takeSyncRows(FileTransfer *loader)
{
    loader->_ownerWritesSyncRows = true;
    connect(loader, &FileTransfer::syncProgressToStore, this, &FileSyncer::storeSyncProgress);
}

void FileSyncer::storeSyncProgress(FileTransferSP loader, QString blockList, qint64 confirmed)
{
    if (!loader)
        return;
    Outcome progress;
    progress.kind = Outcome::Progress;
    progress.loader = loader;
    progress.rid = loader->_rid;
    progress.blockList = blockList;
    progress.confirmed = confirmed;
    // Written in the next commit, with what ends meanwhile and before it: until then
    // a restart resumes from the progress stored before (less of the file, never more).
    queueWrite(std::move(progress));
}

void FileSyncer::writeProgress(const Outcome &progress, bool upload)
{
    if (upload)
        _database->setFileTransferred(progress.rid, progress.confirmed);
    else
        _database->setBlockList(progress.rid, progress.blockList, progress.confirmed, FileTransfer::Running);
}

void FileSyncer::writeRemoteCreated(const FSNode &created)
{
    FSNode copy = created;
    _database->updateSyncerQueue(copy, false);
    // A known file keeps its row, the version the server holds, until the server has the
    // whole new one. A new file gets a row for its server id, not yet synced (time 0).
    if (!_database->isRidExists(copy.rid)) {
        copy.last_modified = 0;
        _database->updateMetadata(copy);
    }
}

void FileSyncer::handleSuccessLoader(const FileTransferSP &loader)
{
    emit remain(loaderCount());
    recordOutcome(loader, HTTPErrorSP(), false);
}

void FileSyncer::handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &error)
{
    emit remain(loaderCount());
    recordOutcome(loader, error, false);
}

void FileSyncer::handleCancelledLoader(const FileTransferSP &loader)
{
    recordOutcome(loader, HTTPErrorSP(), true);
}

void FileSyncer::recordOutcome(const FileTransferSP &loader, const HTTPErrorSP &error, bool cancelled)
{
    Outcome outcome;
    outcome.loader = loader;
    outcome.error = error;
    outcome.cancelled = cancelled;
    ++_endsUnwritten;
    queueWrite(std::move(outcome));
}

void FileSyncer::queueWrite(Outcome outcome)
{
    // Every write that comes in the gathering time joins the first one's commit; the end of
    // the queue (finished) and the syncer's end write what is left at once.
    if (_outcomes.isEmpty())
        QTimer::singleShot(kWriteGatherMs, this, &FileSyncer::writeOutcomes);
    _outcomes.append(std::move(outcome));
}

void FileSyncer::writeOutcomes()
{
    const QList<Outcome> outcomes = std::exchange(_outcomes, {});
    if (outcomes.isEmpty())
        return;
    // A transfer that ended done in this commit writes its final rows here: its server id
    // and progress rows of the same commit would only be overwritten or removed by them (no
    // other connection sees the rows before the commit, so a kill leaves the same states).
    QSet<const FileTransfer *> doneHere;
    for (const Outcome &outcome : outcomes) {
        if (outcome.kind == Outcome::Ended && !outcome.cancelled && outcome.loader->_state == FileTransfer::Done)
            doneHere.insert(outcome.loader.data());
    }
    // The snapshot, progress, unsynced and log rows of these transfers in one commit.
    DbTransaction transaction = this->transaction(__func__);
    for (const Outcome &outcome : outcomes) {
        switch (outcome.kind) {
        case Outcome::RemoteCreated:
            if (!doneHere.contains(outcome.loader.data()))
                writeRemoteCreated(*outcome.created);
            break;
        case Outcome::Progress:
            if (!doneHere.contains(outcome.loader.data()))
                writeProgress(outcome, outcome.loader->_keepCacheFile == 0);
            break;
        case Outcome::Ended:
            handleFinishedLoader(outcome.loader, outcome.error, outcome.cancelled);
            break;
        }
    }
    transaction.commit();
    _endsSinceHeapRelease += _endsUnwritten;
    _endsUnwritten = 0;
    if (_endsSinceHeapRelease >= kEndsPerHeapRelease) {
        _endsSinceHeapRelease = 0;
        ProcessMemory::releaseFreeMemory();
    }
    // The views read the rows again: once for the whole commit, and only once it is there.
    if (std::exchange(_dataChanged, false))
        emit updateData();
    if (std::exchange(_logChanged, false))
        emit updateSyncLog();
}

bool FileSyncer::handleUploadResult(const FileTransferSP &loader, FSNode &record, const HTTPErrorSP &error,
                                    UserDatabase &database, int &logFlag)
{
    qDebug() << "Handle file transfer up result ...";
    const int code = errorCode(error);
    const bool hadRid = !record.rid.isEmpty() && record.rid != QLatin1String("-1");
    if (hadRid && record.file_revision != 0)
        logFlag = FileSyncLog::ChangedFileTransferred;
    else if (!loader->_rid.isEmpty())
        record.rid = loader->_rid;
    if ((record.rid.isEmpty() || record.rid == QLatin1String("-1")) && code != 508)
        return true;
    const bool done = loader->_state == FileTransfer::Done;
    // Not complete and no conflict: the row the snapshot has stays as it is (the server
    // still holds that version); only a new file without one gets a row, not yet synced.
    if (!done && code != 501 && code != 508 && database.isRidExists(record.rid))
        return true;
    if (!done)
        record.last_modified = 0;
    if (code == 501) {
        record.file_conflict = 1;
        record.file_size = error->size();
        record.file_revision = error->version();
    } else if (code == 508) {
        record.file_conflict = 2;
        record.rid = error->detail();
        record.file_size = error->size();
        record.file_revision = error->version();
        const QString itemPath = database.getItemPathByRid(record.rid);
        const QString localPath = itemPath.isEmpty() ? QString() : localPathOf(itemPath);
        // Removed only when the local item is the file the snapshot records for that id.
        if (!localPath.isEmpty())
            gAppRemoveLocalPath(localPath, record.rid, database);
    }
    if (done) {
        record.file_revision = loader->_version;
        record.file_downloaded = true;
        qDebug() << "Update file revision after file upload successful!";
    }
    if (!done) {
        database.updateMetadata(record);
    } else {
        // With what the server confirmed: the whole file.
        database.updateMetadata(record, loader->_confirmedBytes);
        database.removeTempUnyncedItem(record.item_path, record.last_modified, false);
        gAppNotifyShellChanged(syncDir(), record.item_path);
    }
    return true;
}

bool FileSyncer::handleDownloadResult(const FileTransferSP &loader, FSNode &record, UserDatabase &database,
                                      int &logFlag, bool &clientConflict)
{
    qDebug() << "Handle file transfer down result ...";
    record.file_downloaded = false;
    const QString localPath = localPathOf(record.item_path);
    if (localPath.isEmpty()) {
        qWarning().noquote() << "item path outside the sync folder, not written:" << record.item_path;
        return false;
    }
    const QFileInfo local(localPath);
    if (local.exists() && local.size() != 0) {
        // A local file is replaced only when it is the one the snapshot recorded: otherwise
        // it holds the user's own content, and both versions are kept (the server's stays
        // on the server).
        std::unique_ptr<FSNode> snapshot;
        const bool known = database.getMetadataByrid(record.rid, snapshot) && snapshot;
        bool differs = !known || database.isFileFirstDownload(record.rid);
        if (!differs && (snapshot->file_size != local.size() || snapshot->last_modified != lastWriteOf(localPath)))
            differs = QString::fromLatin1(gAppFileChecksum(localPath)) != snapshot->file_checksum;
        if (differs) {
            clientConflict = true;
            record.file_conflict = 3;
            record.file_downloaded = true;
            record.file_checksum.clear();
            gAppGetFileId(localPath, record.fileid);
        } else {
            logFlag = FileSyncLog::ChangedFileTransferred;
        }
    }
    bool moved = true;
    if (loader->_state == FileTransfer::Done) {
        if (TransferSyncHooks *hooks = TransferSyncHooks::installed())
            hooks->addIgnoredPath(record.item_path);
        if (!clientConflict) {
            QString destinationId;
            QString finalDestination;
            moved = gAppMoveFileOverride(loader->_localPath, localPath, localPath, loader->_rid, destinationId,
                                         finalDestination, false);
            if (moved) {
                const FileStatus placed = statusOf(localPath);
                record.last_modified = quint32(placed.modifiedSeconds());
                record.file_checksum = loader->checksum();
                record.file_downloaded = true;
                record.file_conflict = 0;
                record.file_size = placed.size();
                gAppGetFileId(localPath, record.fileid);
                database.removeTempUnyncedItem(record.item_path, 0, false);
                gAppNotifyShellChanged(syncDir(), record.item_path);
            }
        }
        if (record.rid.isEmpty())
            qDebug() << "RID is empty";
        database.updateMetadata(record);
    }
    return moved;
}

void FileSyncer::handleFinishedLoader(const FileTransferSP &loader, const HTTPErrorSP &error, bool cancelled)
{
    FSNode *recordPointer = loader->syncRecord();
    if (!recordPointer)
        return;
    FSNode &record = *recordPointer;
    const FSNode started = record;
    UserDatabase &database = *_database;
    record.state = loader->_state;
    emit stateChanged(record);

    FileSyncLog log;
    log.item_path = record.item_path;
    log.is_dir = record.is_dir;
    log.state = FileSyncLog::Synced;
    log.flag = FileSyncLog::Created;
    const int code = errorCode(error);
    const bool upload = loader->_keepCacheFile == 0;
    bool moved = true;
    bool clientConflict = false;
    if (upload)
        handleUploadResult(loader, record, error, database, log.flag);
    else
        moved = handleDownloadResult(loader, record, database, log.flag, clientConflict);
    if (clientConflict) {
        log.state = FileSyncLog::ConflictC;
        log.flag = FileSyncLog::Created;
    }

    log.error_desc = cancelled ? QStringLiteral("取消") : (error ? error->message() : QString());
    log.sync_timestamp = nowSeconds();
    if (!moved) {
        log.state = FileSyncLog::SyncFailed;
        log.error_desc = QStringLiteral("程序占用中,系统读写失败");
        database.updateUnsyncedItem(record.item_path, nowSeconds(), 1);
    }
    const bool resumable = !upload && !cancelled && loader->_state != FileTransfer::Done && !endsDownloadForGood(code);
    if (resumable) {
        keepResumeState(loader, started, database);
    } else {
        database.removeFileSyncer2(record.item_path);
        // Moved into place, cancelled, or of no further use: the staging file goes with it.
        if (!upload)
            gAppDeleteStagingFile(loader->_localPath);
    }

    TransferSyncHooks *hooks = TransferSyncHooks::installed();
    const auto conflictsFound = [hooks] {
        if (hooks)
            hooks->setConflictsFound(true);
    };
    if (log.state == FileSyncLog::ConflictC) {
        log.error_desc = QStringLiteral("客户端文件冲突");
        database.updateUnsyncedItem(record.item_path, record.last_modified, 1);
        conflictsFound();
    } else if (code == 501) {
        log.state = FileSyncLog::ConflictA;
        conflictsFound();
    } else if (code == 508) {
        log.state = FileSyncLog::ConflictB;
        conflictsFound();
    } else if (cancelled || error) {
        log.state = FileSyncLog::SyncFailed;
    }
    _dataChanged = true;
    if (code != 509) {
        database.insertFileSyncLog(log);
        _logChanged = true;
        if ((code == 402 && !upload) || code == 601)
            database.removeMetadataByRid(record.rid, false, upload);
    }
    releaseRecord(loader);
}
