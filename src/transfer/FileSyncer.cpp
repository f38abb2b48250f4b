#include "FileSyncer.h"

#include "AppPaths.h"
#include "DbTransaction.h"
#include "FileStatus.h"
#include "FileSystemHelpers.h"
#include "FileTransferDown.h"
#include "FileTransferUp.h"
#include "ItemPath.h"
#include "LocalItemRemoval.h"
#include "ProcessMemory.h"
#include "SettledChecksum.h"
#include "TransferSyncHooks.h"
#include "User.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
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

QString syncDir()
{
    User *user = gAppCurrentUser();
    return user ? user->syncDirPath() : QString();
}

QString localPathOf(const QString &itemPath)
{
    return gAppLocalPathFromItem(syncDir(), itemPath);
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

// The blocks verified in a staging file count only for the file and version they were fetched
// from, and only while the file is there. (The item's MD5 is not that version's: the snapshot
// keeps the MD5 of the content last synced here until the new version is in place.)
bool canResume(const FSNode &row, const FSNode &item)
{
    if (row.rid != item.rid || row.file_revision != item.file_revision)
        return false;
    return !row.cache_path.isEmpty() && QFileInfo::exists(row.cache_path);
}

// A download the server answered it holds no such file: no failure of the transfer. The sync run
// asks whether the server's changes bring the file's delete (TransferSyncHooks), and logs a
// failure with the server's message when they do not.
bool isGoneDownload(const FileTransferSP &loader, const HTTPErrorSP &error)
{
    return qobject_cast<const FileTransferDown *>(loader.data()) && FileTransferDown::isGoneOnServer(error);
}

} // namespace

void FileSyncer::removeAbandonedStagingFiles(const QString &syncDir)
{
    const QString hidden = gAppHiddenDirOf(syncDir);
    if (hidden.isEmpty() || !QDir(hidden + QStringLiteral("/cache")).exists())
        return;
    UserDatabase database(hidden + QStringLiteral("/vek.db"));
    removeStagingFilesNoRowNames(hidden + QStringLiteral("/cache"), database);
}

void FileSyncer::removeStagingFilesNoRowNames(const QString &cacheDir, UserDatabase &database)
{
    const QDir cache(cacheDir);
    const QStringList staged =
        cache.entryList({kDownloadStagingPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    if (staged.isEmpty())
        return;
    // Only this syncer's download staging files that no progress row names: the transfer
    // queue's staging files and the private copies of uploads have other names and owners.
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
    _writer.reset();
    for (const FileTransferSP &loader : qAsConst(_loaders))
        releaseRecord(loader);
    for (const FileTransferSP &loader : qAsConst(_runningLoaders))
        releaseRecord(loader);
    for (const FileTransferSP &loader : qAsConst(_pendingLoaders))
        releaseRecord(loader);
    for (const FileTransferSP &loader : qAsConst(_uncountedLoaders))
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
    if (!FileTransferUp::isHashedVersion(localPath, hashed.stamp()) || QFileInfo(copyPath).size() != hashed.size()) {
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
    // from one settled read of the file (the walk's, while the file is still the one the walk
    // read; an item the walk did not read carries no stamp, and its facts are not the file's:
    // it is read here). A file still being written (or written a moment ago) is not sent: it
    // keeps its unsynced and pending rows and waits for a later run.
    const SettledChecksum hashed =
        SettledChecksum::takeUnlessRead(localPath, item.file_checksum, item.file_size, item.last_modified, item.stamp);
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
        // The folder the file is sent to, as the run looked it up when it handed the file
        // over: the pending row was queued with the walk's, which has none for a folder
        // renamed in that walk. The snapshot row takes it from this record; without it the
        // row would lie at the top and a walk there would find the file gone.
        row.prid = item.prid;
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
    // The snapshot row written once the server has the file keeps the file as it was read.
    row.stamp = hashed.stamp();
    if (pendingRow)
        _queuedRows.append({row, true});
    auto waiting = std::make_unique<WaitingUpload>();
    waiting->rid = item.rid.isEmpty() ? QStringLiteral("-1") : item.rid;
    waiting->folderId = item.prid;
    waiting->copyPath = copyPath;
    waiting->confirmed = confirmed;
    if (pendingRow)
        takeEarlierAttempt(item, checksum, *waiting);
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

void FileSyncer::takeEarlierAttempt(const FSNode &item, const QString &checksum, WaitingUpload &waiting) const
{
    // Only a file the server knows can have had an attempt the server may have completed.
    QString sent;
    qint64 sentSize = 0;
    if (item.rid.isEmpty() || !_database->getUploadSentContent(item.item_path, sent, sentSize) || sent == checksum)
        return;
    waiting.earlierChecksum = sent;
    waiting.earlierSize = sentSize;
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
    // What was hashed, as the progress row keeps it, and the file it was read from.
    up->_checksum = row->file_checksum;
    up->_checksumTime = row->last_modified;
    up->_fileSize = row->file_size;
    up->_hashedStamp = row->stamp;
    up->_earlierChecksum = waiting.earlierChecksum;
    up->_earlierSize = waiting.earlierSize;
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
    // The server's MD5 of the version fetched, as an earlier attempt's download details named
    // it (empty for a new download): a resume with every block checks against it without
    // asking; the download details name the server's own whenever they are asked.
    down->_serverChecksum = row->file_checksum;
    down->_confirmedBytes = confirmed;
    down->setBlockList(row->block_list);
    // Its outcome's writer decides what becomes of the staging file once it is verified: put
    // in place, removed, or kept for the next run when the file's folder left its place.
    down->_keepStagingFile = true;
    takeSyncRows(down);
    return down;
}

FileTransfer *FileSyncer::makeWaitingDownload(const WaitingTransfer &waiting)
{
    FSNode row;
    std::unique_ptr<FSNode> snapshot;
    if (!_database->getSyncingDownload(waiting.itemPath, row, snapshot)) {
        qWarning().noquote() << "progress row gone, not fetched:" << waiting.itemPath;
        return nullptr;
    }
    if (waiting.resumed)
        return makeDownload(row, row.file_transferred);
    // A new download reports into the snapshot's row of the file, with the staging file and
    // the version its progress row names.
    if (!snapshot) {
        row.file_transferred = 0;
        return makeDownload(row, 0);
    }
    return makeDownload(downloadRecordOf(row, std::move(*snapshot)), 0);
}

FSNode FileSyncer::downloadRecordOf(const FSNode &progressRow, FSNode snapshot)
{
    snapshot.id = progressRow.id;
    snapshot.cache_path = progressRow.cache_path;
    snapshot.file_revision = progressRow.file_revision;
    snapshot.file_size = progressRow.file_size;
    snapshot.file_checksum = progressRow.file_checksum;
    snapshot.upordown = 1;
    return snapshot;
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
    return _database->transaction("FileSyncer", method);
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
    // A download whose row went meanwhile (its file deleted on the server, its row dropped by
    // a walk) has ended: its staging file goes now, not at the next sign-in.
    if (!cache.isEmpty())
        removeStagingFilesNoRowNames(cache, *_database);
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
            // The progress row names the MD5 of the version it fetches, which only the server's
            // download details tell: the snapshot's is that of the content last synced here.
            item.file_checksum.clear();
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
            row.file_checksum.clear();
            row.rid = item.rid;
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
    SyncOutcomeWriter::Outcome write;
    write.kind = SyncOutcomeWriter::Outcome::RemoteCreated;
    write.transferId = record->id;
    write.record = *record;
    write.record.rid = loader->_rid;
    write.record.state = loader->_state;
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
    SyncOutcomeWriter::Outcome progress;
    progress.kind = SyncOutcomeWriter::Outcome::Progress;
    if (const FSNode *record = loader->syncRecord())
        progress.transferId = record->id;
    progress.upload = loader->_keepCacheFile == 0;
    progress.rid = loader->_rid;
    progress.blockList = blockList;
    progress.confirmed = confirmed;
    // Written in the next commit, with what ends meanwhile and before it: until then
    // a restart resumes from the progress stored before (less of the file, never more).
    queueWrite(std::move(progress));
}

void FileSyncer::handleSuccessLoader(const FileTransferSP &loader)
{
    emit remain(loaderCount());
    recordOutcome(loader, HTTPErrorSP(), false);
}

void FileSyncer::handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &error)
{
    emit remain(loaderCount());
    // A conflict waits for the user in the log, and a file the server deleted meanwhile goes
    // with the server's delete: a retry of the run would change neither.
    TransferSyncHooks *hooks = TransferSyncHooks::installed();
    const bool conflict = error && SyncOutcomeWriter::endsInConflict(error->code());
    const bool gone = isGoneDownload(loader, error);
    // So is an upload whose file went from its place meanwhile: nothing is left to send.
    const bool goneHere = isGoneUpload(loader);
    if (hooks && gone)
        hooks->downloadGoneOnServer(loader->syncRecord() ? loader->syncRecord()->item_path : QString(), loader->_rid,
                                    error->message());
    else if (hooks && !conflict && !goneHere)
        hooks->transferFailed();
    recordOutcome(loader, error, false, goneHere);
}

bool FileSyncer::isGoneUpload(const FileTransferSP &loader)
{
    if (!qobject_cast<const FileTransferUp *>(loader.data()) || loader->_localPath.isEmpty())
        return false;
    // A link is sent as what it leads to, and is there as long as the link is.
    const FileStatus status = FileStatus::of(QFile::encodeName(loader->_localPath));
    return !status.isFile() && !status.isLink();
}

void FileSyncer::handleCancelledLoader(const FileTransferSP &loader)
{
    recordOutcome(loader, HTTPErrorSP(), true);
}

void FileSyncer::recordOutcome(const FileTransferSP &loader, const HTTPErrorSP &error, bool cancelled,
                               bool goneHere)
{
    FSNode *record = loader->syncRecord();
    if (!record)
        return;
    record->state = loader->_state;
    // The transfer as it ended, in values: the writer's thread never touches the transfer.
    SyncOutcomeWriter::Outcome outcome;
    outcome.kind = SyncOutcomeWriter::Outcome::Ended;
    outcome.transferId = record->id;
    outcome.upload = loader->_keepCacheFile == 0;
    outcome.record = *record;
    outcome.rid = loader->_rid;
    outcome.version = loader->_version;
    outcome.confirmedBytes = loader->_confirmedBytes;
    outcome.localPath = loader->_localPath;
    if (const auto *up = qobject_cast<const FileTransferUp *>(loader.data()))
        outcome.uploadedAsNewFile = up->_restartedAsNewFile;
    if (!outcome.upload) {
        outcome.checksum = loader->checksum();
        outcome.blockList = loader->blockList().join(QLatin1Char(','));
    }
    outcome.cancelled = cancelled;
    if (error) {
        outcome.failed = true;
        outcome.errorCode = error->code();
        outcome.errorMessage = error->message();
        outcome.errorSize = error->size();
        outcome.errorVersion = error->version();
        outcome.errorDetail = error->detail();
        outcome.goneOnServer = isGoneDownload(loader, error);
        outcome.goneHere = goneHere;
    }
    _endedHere.loaders.append(loader);
    _endedHere.records.append(outcome.record);
    releaseRecord(loader);
    queueWrite(std::move(outcome));
}

int FileSyncer::endsUnwritten() const
{
    int ends = _endedHere.loaders.size();
    for (const EndedTransfers &inWriting : _endedInWriting)
        ends += inWriting.loaders.size();
    return ends;
}

void FileSyncer::queueWrite(SyncOutcomeWriter::Outcome outcome)
{
    // Every write that comes in the gathering time joins the first one's commit; the end of
    // the queue (finished) and the syncer's end write what is left at once.
    if (_outcomes.isEmpty())
        QTimer::singleShot(kWriteGatherMs, this, &FileSyncer::postOutcomes);
    _outcomes.append(std::move(outcome));
}

void FileSyncer::postOutcomes()
{
    if (_outcomes.isEmpty())
        return;
    // The writer's thread and connection come with the first outcome: a run's syncer often
    // has nothing to transfer.
    if (!_writer) {
        // Told on the writer's thread; counted and told on this one.
        _writer = std::make_unique<SyncOutcomeWriter>(_database->databasePath(), syncDir(), [this] {
            QMetaObject::invokeMethod(this, &FileSyncer::takeWritten, Qt::QueuedConnection);
        });
    }
    _endedInWriting.push_back(std::exchange(_endedHere, {}));
    _writer->post(std::exchange(_outcomes, {}));
}

void FileSyncer::writeOutcomes()
{
    postOutcomes();
    if (!_writer)
        return;
    _writer->waitUntilWritten();
    takeWritten();
}

void FileSyncer::takeWritten()
{
    if (!_writer)
        return;
    const SyncOutcomeWriter::Written written = _writer->takeWritten();
    // The views show a transfer ended once its rows are there, as they count it until then.
    for (int i = 0; i < written.batches && !_endedInWriting.empty(); ++i) {
        const EndedTransfers ended = std::move(_endedInWriting.front());
        _endedInWriting.pop_front();
        for (const FSNode &record : ended.records)
            emit stateChanged(record);
        _endsSinceHeapRelease += ended.loaders.size();
    }
    if (_endsSinceHeapRelease >= kEndsPerHeapRelease) {
        _endsSinceHeapRelease = 0;
        ProcessMemory::releaseFreeMemory();
    }
    if (written.conflictsFound) {
        if (TransferSyncHooks *hooks = TransferSyncHooks::installed())
            hooks->setConflictsFound(true);
    }
    // The views read the rows again: once for the commits written, and only once they are there.
    if (written.dataChanged)
        emit updateData();
    if (!written.failuresWritten.isEmpty())
        emit syncLogFailuresWritten(written.failuresWritten);
    if (!written.failuresHeld.isEmpty())
        emit syncLogFailuresHeld(written.failuresHeld);
    if (written.logChanged)
        emit updateSyncLog();
}
