#include "SyncOutcomeWriter.h"

#include "DbTransaction.h"
#include "ExpectedLocalChanges.h"
#include "FileStatus.h"
#include "FileSyncLog.h"
#include "FileSyncer.h"
#include "FileSystemHelpers.h"
#include "FileTransfer.h"
#include "FileTransferDown.h"
#include "ItemPath.h"
#include "LocalItemRemoval.h"
#include "LocalItemStamp.h"
#include "MoveFileOverride.h"
#include "PlacedFolders.h"
#include "TransferSyncHooks.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// Why a verified download could not be put in place, as the sync log says it.
QString placementFailureText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("没有权限");
    case ENOSPC:
    case EDQUOT:
        return FileTransferDown::NoSpaceText;
    default:
        return QStringLiteral("程序占用中,系统读写失败");
    }
}

bool sameFilesAndCauses(const QList<FileSyncLog> &a, const QList<FileSyncLog> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const FileSyncLog &x, const FileSyncLog &y) { return x.sameFileAndCause(y); });
}

// How long a refused batch waits before it is written again, unless another one comes first.
constexpr std::chrono::seconds kRefusedBatchPause(2);

quint32 nowSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

std::mutex gAfterPlacingMutex;
std::function<void(const QString &)> gAfterPlacing;

void runAfterPlacing(const QString &localPath)
{
    std::function<void(const QString &)> hook;
    {
        std::lock_guard<std::mutex> lock(gAfterPlacingMutex);
        hook = gAfterPlacing;
    }
    if (hook)
        hook(localPath);
}

// A file about to take its name in the sync folder: its stamp and its file id, read from the
// file itself (the staging file, or its copy), while no user can have touched it.
struct PlacedFile
{
    LocalItemStamp stamp;
    QString id;

    static PlacedFile of(const QString &path)
    {
        PlacedFile file;
        file.stamp = LocalItemStamp::ofPath(path);
        gAppGetFileId(path, file.id);
        return file;
    }
};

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

// Runs the writes in one transaction: without it every statement would commit on its own
// (half a batch, announced as none). False when the database refused the transaction or its
// commit, or the writes answered false (rolled back); the writes are made again later.
template <typename Writes>
bool inOneCommit(UserDatabase &database, const char *method, const char *what, Writes writes)
{
    DbTransaction transaction = database.transaction("SyncOutcomeWriter", method);
    if (!transaction.isActive()) {
        qWarning().noquote() << what << "not written now:" << transaction.errorText();
        return false;
    }
    if (!writes())
        return false;
    if (!transaction.commit()) {
        qWarning().noquote() << what << "not committed, written again later:" << transaction.errorText();
        return false;
    }
    return true;
}

// A mark names its staging file (inside the sync folder's hidden folder) relative to the sync
// folder: a move of the folder between a kill and the next start takes the file along, and the
// next start finds it by the mark.
QString markedStagingPath(const QString &stagingPath, const QString &syncDir)
{
    const QString prefix = QDir::cleanPath(syncDir) + QLatin1Char('/');
    return !syncDir.isEmpty() && stagingPath.startsWith(prefix) ? stagingPath.mid(prefix.size()) : stagingPath;
}

// The staging file a mark names; marks written before they were relative name it whole.
QString stagingPathOfMark(const QString &mark, const QString &syncDir)
{
    if (mark.isEmpty() || !QDir::isRelativePath(mark))
        return mark;
    const QString path = QDir::cleanPath(syncDir + QLatin1Char('/') + mark);
    return path.startsWith(QDir::cleanPath(syncDir) + QLatin1Char('/')) ? path : QString();
}

bool isVerifiedDownload(const SyncOutcomeWriter::Outcome &outcome)
{
    return outcome.kind == SyncOutcomeWriter::Outcome::Ended && !outcome.upload && !outcome.cancelled
        && outcome.record.state == FileTransfer::Done;
}

// A download not put in place leaves the file with the content last synced: the row keeps
// that content's checksum and time (the walk and the next download compare the file with
// them), not those of the version that was fetched.
void keepSyncedContent(FSNode &record, UserDatabase &database)
{
    std::unique_ptr<FSNode> snapshot;
    if (!database.getMetadataByrid(record.rid, snapshot) || !snapshot)
        return;
    record.file_checksum = snapshot->file_checksum;
    record.last_modified = snapshot->last_modified;
}

void keepResumeState(const SyncOutcomeWriter::Outcome &outcome, const QString &itemPath, UserDatabase &database)
{
    // The next attempt continues in the same staging file from the blocks verified so far.
    FSNode row = outcome.record;
    row.item_path = itemPath;
    row.cache_path = outcome.localPath;
    row.block_list = outcome.blockList;
    row.file_transferred = outcome.confirmedBytes;
    row.state = FileTransfer::Waiting;
    if (!database.updateSyncerQueue(row, false)) {
        qWarning().noquote() << "no resume state kept for" << row.item_path;
        gAppDeleteStagingFile(outcome.localPath);
    }
}

} // namespace

SyncOutcomeWriter::SyncOutcomeWriter(const QString &databasePath, const QString &syncDir,
                                     std::function<void()> batchWritten)
    : _databasePath(databasePath)
    , _syncDir(syncDir)
    , _batchWritten(std::move(batchWritten))
    , _thread(QThread::create([this] { run(); }))
{
    _thread->setObjectName(QStringLiteral("vek-outcomes"));
    _thread->start(QThread::InheritPriority);
}

SyncOutcomeWriter::~SyncOutcomeWriter()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread->wait();
}

void SyncOutcomeWriter::post(QList<Outcome> batch)
{
    if (batch.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _batches.push_back(std::move(batch));
        _refused = false;
    }
    _wake.notify_all();
}

void SyncOutcomeWriter::waitUntilWritten()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return !_writing && (_batches.empty() || _refused); });
}

SyncOutcomeWriter::Written SyncOutcomeWriter::takeWritten()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_written, {});
}

void SyncOutcomeWriter::run()
{
    // The connection belongs to this thread and closes with it.
    UserDatabase database(_databasePath);
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_batches.empty() || _stopping; });
        // Stopping writes what was handed over first.
        if (_batches.empty())
            return;
        // After a refusal the batches handed over since join the one first in line, in their
        // order: each attempt then meets every outcome waiting, and the failures among them
        // are known (and shown) while the database still refuses them.
        if (_frontRefused) {
            while (_batches.size() > 1) {
                _batches[0] += _batches[1];
                _batches.erase(_batches.begin() + 1);
                ++_batchesInFront;
            }
        }
        // Taken from the line only once committed.
        const QList<Outcome> batch = _batches.front();
        _writing = true;
        lock.unlock();
        Written written;
        const bool committed = write(batch, database, written);
        lock.lock();
        _writing = false;
        if (!committed) {
            if (_stopping) {
                qCritical() << "the database refused" << _batches.size()
                            << "batches of sync outcomes at the stop: left to the rows they were to replace";
                _batches.clear();
                _idle.notify_all();
                return;
            }
            _refused = true;
            _frontRefused = true;
            // Each attempt logs its failures anew: announced only when another file or cause
            // is among them, not every pause.
            const bool failuresChanged = !sameFilesAndCauses(written.failuresHeld, _failuresHeld);
            _failuresHeld = written.failuresHeld;
            _written.failuresHeld = _failuresHeld;
            _idle.notify_all();
            if (failuresChanged && _batchWritten) {
                lock.unlock();
                _batchWritten();
                lock.lock();
            }
            _wake.wait_for(lock, kRefusedBatchPause, [this] { return !_refused || _stopping; });
            continue;
        }
        _batches.pop_front();
        _refused = false;
        _frontRefused = false;
        _written.batches += std::exchange(_batchesInFront, 1);
        _written.failuresHeld.clear();
        _written.failuresWritten += std::exchange(_failuresHeld, {});
        _written.dataChanged = _written.dataChanged || written.dataChanged;
        _written.logChanged = _written.logChanged || written.logChanged;
        _written.conflictsFound = _written.conflictsFound || written.conflictsFound;
        _idle.notify_all();
        lock.unlock();
        if (_batchWritten)
            _batchWritten();
        lock.lock();
    }
}

bool SyncOutcomeWriter::write(const QList<Outcome> &handedOver, UserDatabase &database, Written &written) const
{
    // A download goes where its item is now: a rename or move recorded in the snapshot since
    // the download was queued (the progress rows moved with it) re-aims it.
    QList<Outcome> batch = handedOver;
    for (Outcome &outcome : batch) {
        if (outcome.kind != Outcome::Ended || outcome.upload || outcome.rid.isEmpty())
            continue;
        const QString current = database.getItemPathByRid(outcome.rid);
        if (!current.isEmpty())
            outcome.record.item_path = current;
    }
    // A transfer that ended done in this commit writes its final rows here: its server id
    // and progress rows of the same commit would only be overwritten or removed by them (no
    // other connection sees the rows before the commit, so a kill leaves the same states).
    QSet<QString> doneHere;
    for (const Outcome &outcome : batch) {
        if (outcome.kind == Outcome::Ended && !outcome.cancelled && outcome.record.state == FileTransfer::Done
            && !outcome.transferId.isEmpty())
            doneHere.insert(outcome.transferId);
    }
    if (!markVerifiedDownloads(batch, database, _syncDir))
        return false;
    // The snapshot, progress, unsynced and log rows of these transfers in one commit, once
    // the folders that name the files placed for them are on the disk (each folder once): a
    // power cut never leaves rows that say synced for a name the disk does not hold.
    PlacedFolders placedFolders;
    return inOneCommit(database, __func__, "sync outcomes", [&] {
        for (const Outcome &outcome : batch)
            writeOne(outcome, doneHere, database, written, placedFolders);
        return placedFolders.flush();
    });
}

void SyncOutcomeWriter::writeOne(const Outcome &outcome, const QSet<QString> &doneHere, UserDatabase &database,
                                 Written &written, PlacedFolders &placedFolders) const
{
    switch (outcome.kind) {
    case Outcome::RemoteCreated:
        if (!doneHere.contains(outcome.transferId))
            writeRemoteCreated(outcome.record, database);
        break;
    case Outcome::Progress:
        if (doneHere.contains(outcome.transferId))
            break;
        if (outcome.upload)
            database.setFileTransferred(outcome.rid, outcome.confirmed);
        else
            database.setBlockList(outcome.rid, outcome.blockList, outcome.confirmed, FileTransfer::Running);
        break;
    case Outcome::Ended:
        writeEnded(outcome, database, written, placedFolders);
        break;
    }
}

bool SyncOutcomeWriter::markVerifiedDownloads(const QList<Outcome> &batch, UserDatabase &database,
                                              const QString &syncDir)
{
    if (std::none_of(batch.cbegin(), batch.cend(), isVerifiedDownload))
        return true;
    // Committed before any of them gets its second name or replaces its target: until the
    // batch's own commit, the mark is how a restart knows the file there may be this download.
    return inOneCommit(database, __func__, "verified downloads' marks", [&] {
        for (const Outcome &outcome : batch) {
            if (!isVerifiedDownload(outcome))
                continue;
            FSNode row = outcome.record;
            row.cache_path = markedStagingPath(outcome.localPath, syncDir);
            row.block_list = outcome.blockList;
            row.file_transferred = outcome.confirmedBytes;
            row.file_checksum = outcome.checksum;
            row.file_revision = outcome.version;
            row.upordown = 1;
            row.state = FileTransfer::Done;
            database.updateSyncerQueue(row, false);
        }
        return true;
    });
}

void SyncOutcomeWriter::takeUpPlacedDownloads(const QString &databasePath, const QString &syncDir)
{
    QList<Outcome> batch;
    {
        UserDatabase database(databasePath);
        for (const FSNode &row : database.getVerifiedDownloads()) {
            // The record the download reported into, as the syncer made it.
            std::unique_ptr<FSNode> snapshot;
            FSNode record = database.getMetadataByrid(row.rid, snapshot) && snapshot
                ? FileSyncer::downloadRecordOf(row, std::move(*snapshot))
                : row;
            record.item_path = row.item_path;
            record.upordown = 1;
            record.state = FileTransfer::Done;
            Outcome outcome;
            outcome.kind = Outcome::Ended;
            outcome.upload = false;
            outcome.transferId = row.id;
            outcome.record = record;
            outcome.rid = row.rid;
            outcome.version = row.file_revision;
            outcome.confirmedBytes = row.file_transferred;
            outcome.localPath = stagingPathOfMark(row.cache_path, syncDir);
            outcome.checksum = row.file_checksum;
            outcome.blockList = row.block_list;
            qDebug().noquote() << "a download verified by an earlier process is ended now:" << row.item_path;
            batch << outcome;
        }
    }
    if (batch.isEmpty())
        return;
    // Written and committed before the writer goes.
    SyncOutcomeWriter writer(databasePath, syncDir, nullptr);
    writer.post(std::move(batch));
}

void SyncOutcomeWriter::writeRemoteCreated(const FSNode &created, UserDatabase &database)
{
    FSNode copy = created;
    database.updateSyncerQueue(copy, false);
    // The server holds an upload of this content from now on, and may complete it even when
    // this attempt is paused before it hears so: a resumed upload of other content tells
    // that version from another client's by it.
    database.setUploadSentContent(copy.id, copy.file_checksum, copy.file_size);
    // A known file keeps its row, the version the server holds, until the server has the
    // whole new one. A new file gets a row for its server id, not yet synced (time 0, and no
    // stamp: nothing the server confirmed vouches for the file).
    if (!database.isRidExists(copy.rid)) {
        copy.last_modified = 0;
        copy.stamp = LocalItemStamp();
        database.updateMetadata(copy);
    }
}

QString SyncOutcomeWriter::localPathOf(const QString &itemPath) const
{
    return gAppLocalPathFromItem(_syncDir, itemPath);
}

QString SyncOutcomeWriter::currentLocalPathOf(const QString &itemPath, UserDatabase &database) const
{
    const QString localPath = localPathOf(itemPath);
    const QFileInfo recorded(localPath);
    if (localPath.isEmpty() || gAppIsRealFolder(recorded.path()))
        return localPath;
    // The folder is not where the snapshot has it: the user renamed or moved it (or a folder
    // above it) while the download ran. It is where the folder watcher saw it go, when the
    // folder there is the very one the snapshot recorded.
    const QString folderItemPath = itemPath.left(itemPath.lastIndexOf(QLatin1Char('\\')));
    TransferSyncHooks *hooks = TransferSyncHooks::installed();
    const QString movedTo = hooks && !folderItemPath.isEmpty() ? hooks->movedFolderOf(folderItemPath) : QString();
    const QString movedLocal = movedTo.isEmpty() ? QString() : localPathOf(movedTo);
    if (movedLocal.isEmpty() || !gAppIsRealFolder(movedLocal))
        return QString();
    std::unique_ptr<FSNode> folder;
    QString movedId;
    if (!database.getMetadataByItemPath(folderItemPath, folder) || !folder || folder->fileid.isEmpty()
        || !gAppGetFileId(movedLocal, movedId) || movedId != folder->fileid)
        return QString();
    return movedLocal + QLatin1Char('/') + recorded.fileName();
}

void SyncOutcomeWriter::setAfterPlacing(std::function<void(const QString &)> hook)
{
    std::lock_guard<std::mutex> lock(gAfterPlacingMutex);
    gAfterPlacing = std::move(hook);
}

void SyncOutcomeWriter::writeUploadResult(const Outcome &outcome, FSNode &record, UserDatabase &database,
                                          int &logFlag) const
{
    qDebug() << "Handle file transfer up result ...";
    const int code = outcome.errorCode;
    const bool done = outcome.record.state == FileTransfer::Done;
    // Not sent (failed, cancelled, paused): the file stays marked, so that the walk of the run
    // after this one reads it again, whatever the end of this run settles.
    if (!done && !endsInConflict(code))
        database.updateUnsyncedItem(record.item_path, nowSeconds(), UserDatabase::FreshMark);
    const bool hadRid = !record.rid.isEmpty() && record.rid != QLatin1String("-1");
    if (hadRid && record.file_revision != 0)
        logFlag = FileSyncLog::ChangedFileTransferred;
    else if (!outcome.rid.isEmpty())
        record.rid = outcome.rid;
    if ((record.rid.isEmpty() || record.rid == QLatin1String("-1")) && code != 508)
        return;
    // Not complete and no conflict: the row the snapshot has stays as it is (the server
    // still holds that version); only a new file without one gets a row, not yet synced.
    if (!done && !endsInConflict(code) && database.isRidExists(record.rid))
        return;
    if (!done) {
        record.last_modified = 0;
        record.stamp = LocalItemStamp();
    }
    if (code == 501) {
        record.file_conflict = 1;
        record.file_size = outcome.errorSize;
        record.file_revision = outcome.errorVersion;
    } else if (code == 508) {
        record.file_conflict = 2;
        record.rid = outcome.errorDetail;
        record.file_size = outcome.errorSize;
        record.file_revision = outcome.errorVersion;
        const QString itemPath = database.getItemPathByRid(record.rid);
        const QString localPath = itemPath.isEmpty() ? QString() : localPathOf(itemPath);
        // Removed only when the local item is the file the snapshot records for that id.
        if (!localPath.isEmpty())
            gAppRemoveLocalPath(localPath, record.rid, database);
    }
    if (!done) {
        database.updateMetadata(record);
    } else {
        record.file_revision = outcome.version;
        record.file_downloaded = true;
        qDebug() << "Update file revision after file upload successful!";
        // With what the server confirmed: the whole file.
        database.updateMetadata(record, outcome.confirmedBytes);
        database.removeRunNote(record.item_path);
        gAppNotifyShellChanged(_syncDir, record.item_path);
    }
}

bool SyncOutcomeWriter::writeDownloadResult(const Outcome &outcome, FSNode &record, UserDatabase &database,
                                            int &logFlag, bool &clientConflict, bool &deferred,
                                            PlacedFolders &placedFolders, int &placementError) const
{
    qDebug() << "Handle file transfer down result ...";
    record.file_downloaded = false;
    if (localPathOf(record.item_path).isEmpty()) {
        qWarning().noquote() << "item path outside the sync folder, not written:" << record.item_path;
        return false;
    }
    const bool done = outcome.record.state == FileTransfer::Done;
    QString localPath = currentLocalPathOf(record.item_path, database);
    if (localPath.isNull()) {
        if (done) {
            // Its folder left its place and it is not known where to: the verified download
            // waits, staging file and all, for the next run, whose walk finds where the
            // folder went and records it; it is put in place there without being fetched again.
            qDebug().noquote() << "the folder of" << record.item_path
                               << "is no longer where it was; the download is placed by the next run";
            deferred = true;
            return true;
        }
        localPath = localPathOf(record.item_path);
    } else if (localPath != localPathOf(record.item_path)) {
        const QString placedItemPath = gAppItemPathFromLocal(_syncDir, localPath);
        qDebug().noquote() << "its folder was moved meanwhile:" << record.item_path << "is placed at" << placedItemPath;
    }
    const QFileInfo local(localPath);
    bool alreadyPlaced = false;
    // An empty file is content too: a file truncated here, or a new empty one, is the user's.
    // A download that failed replaces nothing: the local file is judged when one succeeds, and
    // until then the failure is logged with its reason, not as a conflict.
    if (done && local.exists()) {
        // A local file is replaced only when it is the one the snapshot recorded: otherwise
        // it holds the user's own content, and both versions are kept (the server's stays
        // on the server).
        std::unique_ptr<FSNode> snapshot;
        const bool known = database.getMetadataByrid(record.rid, snapshot) && snapshot;
        bool differs = !known || database.isFileFirstDownload(record.rid);
        QString localMd5;
        // The stamp the row keeps tells a write in the second the file was placed; a row
        // without one falls back on size and time.
        const bool looksUnchanged = known
            && (snapshot->stamp.isNull()
                    ? snapshot->file_size == local.size() && snapshot->last_modified == lastWriteOf(localPath)
                    : snapshot->stamp.sameItemUnwritten(LocalItemStamp::ofPath(localPath)));
        if (!differs && !looksUnchanged) {
            localMd5 = QString::fromLatin1(gAppFileChecksum(localPath));
            differs = localMd5 != snapshot->file_checksum;
        }
        // A file that holds the downloaded content already is no user's edit: it is this
        // download, put in place by an attempt whose rows the database refused to commit, or
        // by a process that ended before it could (its staging file is gone then, and the
        // placed file may even match the snapshot's size and time, which the server's
        // metadata step wrote), or the same bytes, which need no second copy.
        const bool stagingGone = done && !QFileInfo::exists(outcome.localPath);
        if ((differs || stagingGone) && done && !outcome.checksum.isEmpty()
            && local.size() == outcome.confirmedBytes) {
            if (localMd5.isEmpty())
                localMd5 = QString::fromLatin1(gAppFileChecksum(localPath));
            alreadyPlaced = localMd5.compare(outcome.checksum, Qt::CaseInsensitive) == 0;
            differs = !alreadyPlaced;
        }
        if (differs) {
            clientConflict = true;
            record.file_conflict = 3;
            record.file_downloaded = true;
            record.file_checksum.clear();
            gAppGetFileId(localPath, record.fileid);
        } else {
            logFlag = FileSyncLog::ChangedFileTransferred;
        }
    } else if (local.exists()) {
        logFlag = FileSyncLog::ChangedFileTransferred;
    }
    bool moved = true;
    if (done) {
        if (!clientConflict) {
            QString destinationId;
            QString finalDestination;
            // The stamp and id of the file as written, taken before it has its name, never of
            // what the path holds later: a write of the user's right after the placement is the
            // user's change, and a move of the placed file the user's move of this file.
            PlacedFile placedFile = PlacedFile::of(alreadyPlaced ? localPath : outcome.localPath);
            ExpectedLocalChanges::Step placing;
            const auto beforeNaming = [&](const QString &placedFrom) {
                // Copied onto another file system, the placed file is the copy.
                ExpectedLocalChanges::stepFailed(placing);
                placedFile = PlacedFile::of(placedFrom);
                placing = ExpectedLocalChanges::beforePlacing(_syncDir, localPath, placedFile.stamp);
            };
            // Placed by an earlier attempt too: the process that made the name may not have
            // flushed its folder.
            moved = placedFolders.placeInto(local.absolutePath(), [&] {
                if (alreadyPlaced)
                    return true;
                errno = 0;
                const bool placed = gAppMoveFileOverride(outcome.localPath, localPath, localPath, outcome.rid,
                                                         destinationId, finalDestination, false, beforeNaming);
                placementError = placed ? 0 : errno;
                if (!placed)
                    ExpectedLocalChanges::stepFailed(placing);
                return placed;
            });
            if (moved) {
                runAfterPlacing(localPath);
                record.stamp = placedFile.stamp;
                record.last_modified = quint32(placedFile.stamp.writeNs / 1000000000);
                record.file_checksum = outcome.checksum;
                record.file_downloaded = true;
                record.file_conflict = 0;
                record.file_size = placedFile.stamp.size;
                record.fileid = placedFile.id;
                database.removeRunNote(record.item_path);
                gAppNotifyShellChanged(_syncDir, record.item_path);
            } else {
                keepSyncedContent(record, database);
            }
        }
        if (record.rid.isEmpty())
            qDebug() << "RID is empty";
        database.updateMetadata(record);
    }
    return moved;
}

void SyncOutcomeWriter::writeEnded(const Outcome &outcome, UserDatabase &database, Written &written,
                                   PlacedFolders &placedFolders) const
{
    FSNode record = outcome.record;

    FileSyncLog log;
    log.item_path = record.item_path;
    log.is_dir = record.is_dir;
    log.state = FileSyncLog::Synced;
    log.flag = FileSyncLog::Created;
    const int code = outcome.errorCode;
    const bool upload = outcome.upload;
    log.upload = upload;
    bool moved = true;
    bool clientConflict = false;
    bool deferred = false;
    int placementError = 0;
    if (upload && outcome.goneHere) {
        // Nothing is left to send, and nothing of it to tell: the item is gone, and so are
        // the rows of its earlier failures. The walk takes the delete, or the file where it
        // went; an unfinished upload is the server's to expire.
        qDebug().noquote() << "the local file went while it was sent; nothing is left to send:" << record.item_path;
        database.removeFileSyncer2(record.item_path);
        database.removeTransferFailureLogs(record.item_path);
        written.dataChanged = true;
        written.logChanged = true;
        return;
    }
    if (upload)
        writeUploadResult(outcome, record, database, log.flag);
    else
        moved = writeDownloadResult(outcome, record, database, log.flag, clientConflict, deferred, placedFolders,
                                    placementError);
    if (deferred) {
        // Not an end: nothing is logged, and the next run, which the engine starts by itself,
        // takes the download up.
        keepResumeState(outcome, record.item_path, database);
        if (TransferSyncHooks *hooks = TransferSyncHooks::installed())
            hooks->verifiedDownloadKept();
        written.dataChanged = true;
        return;
    }
    if (outcome.goneOnServer) {
        // Not a failure here: the server deleted the file, or moved it away, while it was fetched
        // (where its changes bring no such thing, the sync run logs the failure, and a later run
        // fetches the file again). The snapshot row and any local file stay as they are, for the
        // delete or move the server's changes bring to be applied the normal way (a known file,
        // the same file id, to the trash), never on this answer alone.
        qDebug().noquote() << "the server no longer holds" << record.item_path << ": its download is dropped";
        database.removeFileSyncer2(record.item_path);
        gAppDeleteStagingFile(outcome.localPath);
        written.dataChanged = true;
        return;
    }
    if (clientConflict) {
        log.state = FileSyncLog::ConflictC;
        log.flag = FileSyncLog::Created;
    }

    log.error_desc = outcome.cancelled ? QStringLiteral("取消") : outcome.errorMessage;
    log.sync_timestamp = nowSeconds();
    // An edit of a file the server deleted meanwhile: it is there again as a new file.
    if (upload && outcome.uploadedAsNewFile && outcome.record.state == FileTransfer::Done) {
        log.flag = FileSyncLog::Created;
        log.error_desc = FileSyncLog::editUploadedAsNewFileNote();
    }
    if (!moved) {
        log.state = FileSyncLog::SyncFailed;
        log.error_desc = placementFailureText(placementError);
        database.updateUnsyncedItem(record.item_path, nowSeconds(), UserDatabase::FreshMark);
    }
    const bool resumable =
        !upload && !outcome.cancelled && outcome.record.state != FileTransfer::Done;
    if (resumable) {
        keepResumeState(outcome, record.item_path, database);
    } else {
        database.removeFileSyncer2(record.item_path);
        // Moved into place, cancelled, or of no further use: the staging file goes with it.
        if (!upload)
            gAppDeleteStagingFile(outcome.localPath);
    }

    if (log.state == FileSyncLog::ConflictC) {
        log.error_desc = QStringLiteral("客户端文件冲突");
        database.updateUnsyncedItem(record.item_path, record.last_modified, 1);
        written.conflictsFound = true;
    } else if (code == 501) {
        log.state = FileSyncLog::ConflictA;
        written.conflictsFound = true;
    } else if (code == 508) {
        log.state = FileSyncLog::ConflictB;
        written.conflictsFound = true;
    } else if (outcome.cancelled || outcome.failed) {
        log.state = FileSyncLog::SyncFailed;
    }
    written.dataChanged = true;
    if (code != 509) {
        // Shown from memory should the database refuse the commit.
        if (log.state == FileSyncLog::SyncFailed)
            written.failuresHeld << log;
        // Synced now: what an earlier try of it failed with is no longer left to do.
        if (log.state == FileSyncLog::Synced)
            database.removeTransferFailureLogs(log.item_path);
        database.insertFileSyncLog(log);
        written.logChanged = true;
        if (upload && code == 601)
            database.removeMetadataByRid(record.rid, false, upload);
    }
}
