#include "FileTransferTaskQueue.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "DbTransaction.h"
#include "FileSystemHelpers.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"
#include "ItemPath.h"
#include "LocalContentGuard.h"
#include "Md5GenerateThread.h"
#include "MoveFileOverride.h"
#include "PlacedFolders.h"
#include "StagingFilePlacement.h"
#include "UploadTargetNames.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// What ends within this time goes into one commit: with several small files ending per pass
// of the event loop, a commit for each would write the same database pages again and again.
const int kWriteGatherMs = 25;
// A commit that failed (a busy, locked or full database) is tried again this much later.
const int kRetryWriteMs = 1000;
// While other transfers are still to end, finished downloads wait up to this long to be put
// in place together: a commit of placements flushes the folders it put files in, and this
// thread waits for the disk meanwhile.
const int kPlacementGatherMs = 200;

quint32 nowSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

quint32 modifiedSeconds(const QFileInfo &info)
{
    return quint32(info.lastModified().toSecsSinceEpoch());
}

} // namespace

FileTransferTaskQueue::FileTransferTaskQueue(bool autoStart)
    : FileTransferQueue(nullptr)
    , _database(std::make_unique<UserDatabase>())
{
    _autoStart = autoStart;
    _maxCount = gAppMaxTransferCount();
    _database->setAllRunnigTaskFailed();
    removeStagingNamesOfDoneTasks();
    _writeTimer.setSingleShot(true);
    connect(&_writeTimer, &QTimer::timeout, this, &FileTransferTaskQueue::writeOnTime);
}

FileTransferTaskQueue::~FileTransferTaskQueue()
{
    // A placement still being prepared stops; its verified staging file stays for the next run.
    for (const auto &preparing : qAsConst(_preparing)) {
        preparing.second->cancel();
        preparing.first->wait();
        delete preparing.first;
    }
    _preparing.clear();
    // What was gathered is written (finished downloads put in place); nobody hears of it any
    // more, the queue is going.
    writeGathered(false);
    // The records belong to the queue; a loader that outlives this call (an outcome signal
    // still holding it) must not report into a freed record.
    for (const FileTransferSP &loader : qAsConst(_loaders))
        releaseRecord(loader);
    for (const FileTransferSP &loader : qAsConst(_runningLoaders))
        releaseRecord(loader);
    for (const FileTransferSP &loader : qAsConst(_uncountedLoaders))
        releaseRecord(loader);
}

// A run killed after a download's row said done, before its staging name went, leaves that
// name as a second name of the placed file: it goes at the next start.
void FileTransferTaskQueue::removeStagingNamesOfDoneTasks()
{
    const QString cache = gAppUserCacheDir();
    if (cache.isEmpty())
        return;
    const QDir folder(cache);
    // Only the queue's staging files are named by task ids ("seconds#uuid").
    for (const QString &name : folder.entryList({QStringLiteral("*#*")}, QDir::Files | QDir::Hidden)) {
        if (_database->getTaskById(name).state == FileTransferTask::Done)
            QFile::remove(folder.filePath(name));
    }
}

FileTransferTask *FileTransferTaskQueue::recordOf(const FileTransferSP &loader)
{
    return loader ? loader->taskRecord() : nullptr;
}

void FileTransferTaskQueue::releaseRecord(const FileTransferSP &loader)
{
    if (!loader || loader->isSyncTransfer())
        return;
    delete static_cast<FileTransferTask *>(loader->_record);
    loader->_record = nullptr;
}

QString FileTransferTaskQueue::joinedBlocks(const FileTransferSP &loader)
{
    return loader->blockList().join(QLatin1Char(','));
}

std::optional<FileTransferTask> FileTransferTaskQueue::uploadTask(const QString &circleId, const QString &folderId,
                                                                 const QString &path, bool commonDownload,
                                                                 bool ownDisk, const QString &sessionId,
                                                                 const QString &uid, const QString &rid,
                                                                 const QString &revision, bool newVersion5)
{
    qDebug().noquote() << "Upload file " + path + " to circle " + circleId;
    const QFileInfo info(path);
    if (circleId.isEmpty()) {
        qCritical().noquote() << "cid is invalid..." + circleId;
        return std::nullopt;
    }
    if (!info.exists()) {
        qCritical().noquote() << "file is not exist..." + path;
        return std::nullopt;
    }
    if (!info.isFile()) {
        qCritical().noquote() << "It's not a file..." + path;
        return std::nullopt;
    }
    FileTransferTask task;
    task.id = FileTransferTask::newTaskId();
    task.path = path;
    task.rid = rid;
    task.prid = folderId;
    task.cid = circleId;
    task.uid = uid;
    task.sessionid = sessionId;
    task.type = FileTransferTask::Upload;
    task.file_size = info.size();
    task.created = nowSeconds();
    task.modified = modifiedSeconds(info);
    task.is_common_download = commonDownload;
    bool isNumber = false;
    const uint parsed = revision.toUInt(&isNumber);
    task.file_revision = isNumber ? int(parsed) : 0;
    if (!ownDisk)
        task.target = FileTransfer::CircleDisk;
    else if (rid.isEmpty())
        task.target = FileTransfer::OwnDisk;
    else
        task.target = newVersion5 ? FileTransfer::NewVersion : FileTransfer::NewVersion7;
    return task;
}

bool FileTransferTaskQueue::uploadFileToCircle(const QString &circleId, const QString &folderId,
                                               const QString &path, bool commonDownload, bool ownDisk,
                                               const QString &sessionId, const QString &uid, const QString &rid,
                                               const QString &revision, bool newVersion5)
{
    const std::optional<FileTransferTask> task =
        uploadTask(circleId, folderId, path, commonDownload, ownDisk, sessionId, uid, rid, revision, newVersion5);
    if (!task)
        return false;
    // The lists show the row at once; it is stored once its checksum is known.
    emit stateChanged(*task);
    startChecksum(*task);
    return true;
}

bool FileTransferTaskQueue::uploadFileToChat(const QString &circleId, const QString &path, const QString &tag,
                                             const QString &sessionId)
{
    const bool ownDisk = circleId == QLatin1String("-1");
    const std::optional<FileTransferTask> task = uploadTask(circleId, QStringLiteral("-1"), path, true, ownDisk, tag,
                                                            sessionId, QString(), QString(), false);
    if (!task)
        return false;
    // The lists show the row at once; it is stored once its checksum is known, and named at
    // the top only when its question goes out.
    emit stateChanged(*task);
    startChecksum(*task);
    return true;
}

bool FileTransferTaskQueue::isChatUpload(const FileTransferTask &task)
{
    return task.type == FileTransferTask::Upload && !task.isdir && task.prid == QLatin1String("-1")
        && !task.uid.isEmpty() && task.sessionid.startsWith(task.uid + QLatin1Char('|'));
}

void FileTransferTaskQueue::nameAtChatTop(const QString &circleId, const QString &ownName, const QString &holder,
                                          const QSet<QString> &refused,
                                          const std::function<void(const QString &name)> &named)
{
    // The lookup is the queue's child: gone with the queue, it answers nothing.
    auto *names = new UploadTargetNames(
        circleId,
        [this, circleId, ownName, holder, refused, named](bool listed, const QSet<QString> &taken) {
            named(listed ? takeChatName(circleId, ownName, holder, taken + refused) : QString());
        },
        this);
    names->start();
}

QString FileTransferTaskQueue::takeChatName(const QString &circleId, const QString &ownName, const QString &holder,
                                            const QSet<QString> &lowerCaseNames)
{
    const QString key = circleId + QLatin1Char('/');
    const auto isTaken = [&](const QString &name) {
        const QString lower = name.toLower();
        if (lowerCaseNames.contains(lower))
            return true;
        const auto held = _chatUploadNames.constFind(key + lower);
        return held != _chatUploadNames.constEnd() && held.value() != holder;
    };
    const QString name = isTaken(ownName) ? gAppFreeName(ownName, isTaken) : ownName;
    if (name != ownName)
        qInfo().noquote() << "the name is taken at the chat upload's target, sent as" << name << ":" << ownName;
    // The name held before is given up: the holder goes under this one now.
    for (auto it = _chatUploadNames.begin(); it != _chatUploadNames.end();)
        it = it.value() == holder ? _chatUploadNames.erase(it) : std::next(it);
    _chatUploadNames.insert(key + name.toLower(), holder);
    return name;
}

void FileTransferTaskQueue::startChecksum(const FileTransferTask &task)
{
    auto *thread = new Md5GenerateThread(task); // deletes itself when it ends
    connect(thread, &Md5GenerateThread::checksum, this, &FileTransferTaskQueue::checksumSlot, Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
}

void FileTransferTaskQueue::checksumSlot(const FileTransferTask &task)
{
    if (task.file_checksum.isEmpty()) {
        failWithoutChecksum(task);
        return;
    }
    writePending();
    // A resumed task whose checksum could not be taken before has its row already.
    const bool stored = _database->getTaskById(task.id).id == task.id;
    if (stored ? !_database->updateTransferTask(task) : !_database->insertTransferTask(task)) {
        qCritical() << "Insert task to db fail!";
        return;
    }
    addTask(task);
}

// An upload is never stored as ready or sent with an empty checksum: the file could not be
// read (gone, unreadable). The task fails on its own with a message that says so, once;
// only resuming it by hand takes the checksum again.
void FileTransferTaskQueue::failWithoutChecksum(FileTransferTask task)
{
    qCritical().noquote() << "cannot compute the checksum of" << task.path;
    task.state = FileTransferTask::Failed;
    task.error_desc = QStringLiteral("无法读取文件：%1").arg(QFileInfo(task.path).fileName());
    task.markEnded();
    // A new task is not stored at all; one resumed from the lists keeps its row, now failed.
    writePending();
    if (_database->getTaskById(task.id).id == task.id)
        _database->updateTransferTask(task);
    emit uploadFinish(task);
    emit stateChanged(task);
}

bool FileTransferTaskQueue::downloadTask(FileTransferTask &task, const QString &folder, const QString &fileName)
{
    task.type = FileTransferTask::Download;
    task.created = nowSeconds();
    // The name comes from the server: it may only name a file inside the folder.
    task.path = gAppJoinName(folder, fileName);
    if (task.path.isEmpty()) {
        qCritical().noquote() << "file name is invalid..." + fileName;
        return false;
    }
    queueInsert(task);
    return addTask(task);
}

namespace {

bool checkDownloadArguments(const QString &rid, const QString &fileName, const QFileInfo &folder)
{
    if (rid.isEmpty()) {
        qCritical().noquote() << "rid is invalid..." + rid;
        return false;
    }
    if (fileName.isEmpty()) {
        qCritical().noquote() << "file name is invalid..." + fileName;
        return false;
    }
    if (!folder.exists()) {
        qCritical().noquote() << "Directory is not exists..." + folder.filePath();
        return false;
    }
    if (!folder.isDir()) {
        qCritical().noquote() << "It's not a directory..." + folder.filePath();
        return false;
    }
    return true;
}

} // namespace

bool FileTransferTaskQueue::downloadFileFromCircle(const QString &rid, const QString &circleId,
                                                   const QString &fileName, qint64 fileSize, const QString &folder,
                                                   bool commonDownload, bool ownDisk, int revision)
{
    const QFileInfo folderInfo(folder);
    if (!checkDownloadArguments(rid, fileName, folderInfo))
        return false;
    FileTransferTask task; // a new task id
    task.modified = modifiedSeconds(folderInfo);
    task.rid = rid;
    task.cid = circleId;
    task.file_size = fileSize;
    task.is_common_download = commonDownload;
    task.target = ownDisk ? FileTransfer::OwnDisk : FileTransfer::CircleDisk;
    task.file_revision = revision;
    return downloadTask(task, folder, fileName);
}

bool FileTransferTaskQueue::downloadFileFromSyncDisk(const QString &rid, const QString &fileName, qint64 fileSize,
                                                     const QString &revision, const QString &folder)
{
    const QFileInfo folderInfo(folder);
    if (!checkDownloadArguments(rid, fileName, folderInfo))
        return false;
    FileTransferTask task; // a new task id
    task.modified = modifiedSeconds(folderInfo);
    task.rid = rid;
    task.file_size = fileSize;
    task.is_common_download = true;
    task.target = FileTransfer::OwnDisk;
    task.file_revision = revision.toInt();
    return downloadTask(task, folder, fileName);
}

FileTransfer *FileTransferTaskQueue::newLoader(const FileTransferTask &task)
{
    if (task.type == FileTransferTask::Upload) {
        auto *up = new FileTransferTaskUp; // owned by the queue once addLoader takes it
        up->_taskId = task.id;
        up->_localPath = task.path;
        up->_remoteName = task.final_path;
        up->_checksum = task.file_checksum;
        up->_version = task.file_revision + 1;
        up->_rid = task.rid;
        up->_folderId = task.prid;
        up->_circleId = task.cid;
        up->_fileSize = task.file_size;
        up->_confirmedBytes = task.file_transferred;
        up->_type = task.target;
        up->_checksumTime = task.modified;
        up->_uploadType = task.is_common_download ? 1 : 2;
        if (isChatUpload(task)) {
            const QPointer<FileTransferTaskQueue> queue(this);
            up->_nameAtTop = [queue, circleId = task.cid, holder = task.id](
                                 const QString &ownName, const QSet<QString> &refused,
                                 const std::function<void(const QString &name)> &named) {
                if (queue)
                    queue->nameAtChatTop(circleId, ownName, holder, refused, named);
                else
                    named(QString());
            };
            connect(up, &FileTransferTaskUp::namedAtTarget, this, &FileTransferTaskQueue::uploadNamedAtTarget);
        }
        return up;
    }
    const QString staging = stagingPathOf(task.id);
    if (staging.isEmpty())
        return nullptr;
    auto *down = new FileTransferTaskDown(true);
    down->_taskId = task.id;
    down->_localPath = staging;
    down->_rid = task.rid;
    down->_circleId = task.cid;
    down->_version = task.file_revision;
    down->_fileSize = task.file_size;
    down->_type = task.target;
    down->_checksumTime = task.modified;
    down->_confirmedBytes = task.file_transferred;
    down->_serverChecksum = task.file_md5;
    down->setBlockList(task.block_list);
    return down;
}

QString FileTransferTaskQueue::stagingFolder()
{
    // Making the folder and taking its real path cost a look-up per part of the path: a
    // folder of thousands of files does it once, then only checks that the folder is there.
    const QString wanted = gAppUserCacheDir();
    if (wanted.isEmpty())
        return QString();
    if (_stagingFolder.isEmpty() || wanted != _stagingFolderWanted || !QFileInfo(wanted).isDir()) {
        _stagingFolder = gAppEnsureUserCacheDir();
        _stagingFolderWanted = wanted;
    }
    return _stagingFolder;
}

QString FileTransferTaskQueue::stagingPathOf(const QString &taskId)
{
    const QString cache = stagingFolder();
    return cache.isEmpty() ? QString() : cache + QLatin1Char('/') + taskId;
}

// A committed final path with no staging file left: the file was placed there (a kill before
// its row said done, or a placed file that failed its check), and whatever is there now is the
// placed download or, edited since, the user's. A download that would replace the file there
// goes to a free name beside it instead, stored before a block is fetched again, so that no
// later kill forgets it; the placement takes a file of the own name that still holds the
// verified download as placed.
bool FileTransferTaskQueue::keepPlacedFileOf(FileTransferTask &task)
{
    if (task.final_path.isEmpty() || task.final_path != task.path)
        return true;
    const QString staging = stagingPathOf(task.id);
    if (staging.isEmpty() || QFileInfo::exists(staging) || !gAppPathTaken(task.final_path))
        return true;
    task.final_path = gAppFreeFileName(task.path);
    qWarning().noquote() << "the placed download" << task.path << "is kept as it is; the download goes to"
                         << task.final_path;
    writePending();
    if (_database->updateTransferTask(task))
        return true;
    qCritical().noquote() << "transfer task not stored, not resumed:" << task.path;
    return false;
}

bool FileTransferTaskQueue::addTask(const FileTransferTask &original)
{
    FileTransferTask task = original;
    if (task.id.isEmpty()) {
        qDebug() << "File transfer task id is invalid.";
        return false;
    }
    if (task.state == FileTransferTask::Paused || task.state == FileTransferTask::Failed)
        task.state = FileTransferTask::Waiting;
    if (task.isdir) {
        task.type = 3;
        task.state = FileTransferTask::Done;
        task.markEnded();
        emit stateChanged(task);
        writePending();
        if (_database->getTaskById(task.id).id != task.id)
            _database->insertTransferTask(task);
        return true;
    }
    if (task.type == FileTransferTask::Upload && task.file_checksum.isEmpty()) {
        // Its checksum failed before: take it again rather than send the file without one.
        emit stateChanged(task);
        startChecksum(task);
        return true;
    }
    task.error_desc.clear();
    if (!keepPlacedFileOf(task))
        return false;
    emit stateChanged(task);
    FileTransfer *loader = newLoader(task);
    if (!loader) {
        qCritical() << "no cache folder for the download of" << task.path;
        return false;
    }
    loader->_record = new FileTransferTask(task); // owned by the queue, freed when the loader ends
    // Its progress rows go into the queue's gathered commits, in order with its other rows.
    loader->_ownerWritesSyncRows = true;
    connect(loader, &FileTransfer::syncProgressToStore, this, &FileTransferTaskQueue::storeTaskProgress);
    return addLoader(loader);
}

int FileTransferTaskQueue::addTasks(const FileTransferTaskList &tasks)
{
    int files = 0;
    for (const FileTransferTask &task : tasks) {
        if (!task.isdir && task.type == FileTransferTask::Upload && task.file_checksum.isEmpty()) {
            failWithoutChecksum(task);
            continue;
        }
        // A task the queue holds already is not added twice.
        if (task.id.isEmpty() || _loaders.contains(task.id))
            continue;
        if (task.isdir) {
            writePending();
            if (!_database->insertTransferTask(task))
                continue;
        } else {
            queueInsert(task);
        }
        if (addTask(task) && !task.isdir)
            ++files;
    }
    return files;
}

bool FileTransferTaskQueue::pauseTask(const FileTransferTask &task)
{
    const FileTransferSP loader = _loaders.value(task.id);
    FileTransferTask *record = recordOf(loader);
    if (!record)
        return true;
    record->state = FileTransferTask::Paused;
    record->internal_state = loader->_phase;
    record->block_list = joinedBlocks(loader);
    record->file_transferred = qMin(record->file_transferred, record->file_size);
    queueUpdate(*record);
    writePending();
    if (_runningLoaders.remove(task.id) > 0)
        _runningCount = qMax(0, _runningCount - 1);
    // A paused task that was still waiting leaves the waiting list: it never starts until
    // it is resumed.
    _pendingLoaders.removeAll(loader);
    emit stateChanged(*record);
    const bool stopped = loader->stop();
    loadNextInQueueSoon();
    return stopped;
}

bool FileTransferTaskQueue::resumeTask(const FileTransferTask &task)
{
    const FileTransferSP loader = _loaders.value(task.id);
    if (!loader)
        return addTask(task);
    loader->_rid = task.rid;
    loader->setBlockList(task.block_list);
    if (loader->isTerminated()) {
        FileTransferTask done = task;
        done.state = FileTransferTask::Done;
        done.markEnded();
        emit stateChanged(done);
        if (_runningLoaders.remove(task.id) > 0)
            _runningCount = qMax(0, _runningCount - 1);
        return true;
    }
    if (_runningLoaders.contains(task.id))
        return loader->execute();
    // The limit holds for resumed tasks too: without a free slot the task waits first in line.
    if (_runningCount >= _maxCount) {
        if (!_pendingLoaders.contains(loader))
            _pendingLoaders.prepend(loader);
        if (FileTransferTask *record = recordOf(loader)) {
            record->state = FileTransferTask::Waiting;
            queueUpdate(*record);
            writePending();
            emit stateChanged(*record);
        }
        return true;
    }
    _pendingLoaders.removeAll(loader);
    return executeLoader(loader);
}

bool FileTransferTaskQueue::cancelTask(const FileTransferTask &task)
{
    const FileTransferSP loader = _loaders.value(task.id);
    if (!loader) {
        FileTransferTask ended = task;
        if (FileTransferTask::isFinishedState(ended.state))
            ended.markEnded();
        emit stateChanged(ended);
        return true;
    }
    return loader->cancel();
}

int FileTransferTaskQueue::cancelTasks(const std::function<bool(const FileTransferTask &task)> &belongs)
{
    // Chosen first: each cancellation leaves _loaders at once.
    QList<FileTransferSP> chosen;
    for (const FileTransferSP &loader : qAsConst(_loaders)) {
        const FileTransferTask *record = recordOf(loader);
        if (record && belongs(*record))
            chosen.append(loader);
    }
    int cancelled = 0;
    for (const FileTransferSP &loader : qAsConst(chosen)) {
        if (loader->cancel())
            ++cancelled;
    }
    return cancelled;
}

bool FileTransferTaskQueue::hasLoader(const FileTransferTask &task) const
{
    return _loaders.contains(task.id);
}

bool FileTransferTaskQueue::isLoaderRunning(const FileTransferTask &task) const
{
    return _runningLoaders.contains(task.id);
}

void FileTransferTaskQueue::removeLoader(const FileTransferTask &task)
{
    qDebug().noquote() << "Remove transfer task: " + task.path;
    _loaders.remove(task.id);
}

void FileTransferTaskQueue::emitShowTrayToolTip(const QString &text)
{
    emit showTrayToolTip(text);
}

void FileTransferTaskQueue::preparePlacement(const FileTransferSP &loader, const FileTransferTask &record)
{
    // A synced file with changes the sync has not sent yet is kept: the download takes a
    // free name beside it.
    const bool keepLocal = !record.is_common_download && gAppHoldsUnsyncedContent(record.path);
    if (keepLocal)
        qWarning().noquote() << "conflict: the local file holds unsynced changes and is kept:" << record.path;
    // A final path recorded by an earlier attempt is where the file goes (or went already).
    // Whatever is there now and is neither the staging file nor its verified content came
    // after that attempt (a save that wrote a new file over the placed one, which leaves the
    // staging file with one name again): it is the user's and is kept, and the download takes
    // a free name beside it.
    const QString wanted = record.final_path.isEmpty() ? record.path : record.final_path;
    const bool keepTaken = record.is_common_download || keepLocal || !record.final_path.isEmpty();
    const Placement placement = std::make_shared<StagingFilePlacement>(loader->_localPath, wanted, record.path,
                                                                       keepTaken, loader->checksum(), loader->_fileSize);
    if (!placement->isSlow()) {
        placement->prepare();
        placementPrepared(loader, placement);
        return;
    }
    // A copy onto another file system, or the hash of a target that may be this file: off
    // the GUI thread, and before any transaction, so that other writers never wait for it.
    QThread *thread = QThread::create([placement] { placement->prepare(); });
    thread->setObjectName(QStringLiteral("vek-dl-place"));
    const QString id = record.id;
    _preparing.insert(id, {thread, placement});
    connect(thread, &QThread::finished, this, [this, id, loader, placement] {
        const auto preparing = _preparing.take(id);
        if (preparing.first)
            preparing.first->deleteLater();
        placementPrepared(loader, placement);
    });
    thread->start();
}

void FileTransferTaskQueue::placementPrepared(const FileTransferSP &loader, const Placement &placement)
{
    FileTransferTask *record = recordOf(loader);
    if (!record)
        return;
    // Downloads put in place together were each prepared while the names of the others were
    // still free on the disk: each takes a name of its own.
    if (placement->isPrepared())
        placement->avoidNames(namesAwaitingPlacement());
    if (placement->isPrepared() && !placement->isAlreadyPlaced() && record->final_path != placement->finalPath()) {
        // Committed before the file gets that name: a resume after a kill finds it there.
        record->final_path = placement->finalPath();
        queueUpdate(*record);
    }
    announceAfterWrite(Announcement::DownloadInPlace, *record, loader, placement);
}

QSet<QString> FileTransferTaskQueue::namesAwaitingPlacement() const
{
    QSet<QString> names;
    for (const Announced &announced : _announcements) {
        if (announced.kind == Announcement::DownloadInPlace && announced.placement->isPrepared()
            && !announced.placement->isAlreadyPlaced())
            names.insert(announced.placement->finalPath());
    }
    return names;
}

void FileTransferTaskQueue::failGroupOf(const FileTransferTask &record)
{
    if (record.pid.isEmpty())
        return;
    FileTransferTask group = _database->getTaskById(record.pid);
    if (group.id.isEmpty())
        return;
    group.state = FileTransferTask::Failed;
    _database->updateTransferTask(group);
}

void FileTransferTaskQueue::handleSuccessLoader(const FileTransferSP &loader)
{
    FileTransferTask *record = recordOf(loader);
    if (!record)
        return;
    record->file_transferred = loader->_confirmedBytes;
    record->block_list = joinedBlocks(loader);
    if (loader->_keepCacheFile) {
        // Placed right before its row says so: until then a kill, a failed placement or a
        // failed commit leaves the verified staging file and its blocks, and the next attempt
        // places it without fetching it again.
        if (auto *down = qobject_cast<FileTransferDown *>(loader.data()))
            down->_keepStagingFile = true;
        preparePlacement(loader, *record);
        return;
    }
    record->state = FileTransferTask::Done;
    record->error_desc.clear();
    record->markEnded();
    queueOutcome(*record, true);
    releaseRecord(loader);
}

void FileTransferTaskQueue::finishDownload(FileTransferTask &record, const Placement &placement)
{
    const bool placed = placement->place();
    if (!placed && placement->lostItsName()) {
        qWarning().noquote() << "not placed:" << placement->errorText() + QStringLiteral(", the next free name is taken");
        return;
    }
    if (placed) {
        qDebug().noquote() << "Move file to " + placement->finalPath();
        record.path = placement->finalPath();
        record.state = FileTransferTask::Done;
        record.error_desc.clear();
    } else {
        qWarning().noquote() << "not placed:" << record.path << placement->errorText();
        record.state = FileTransferTask::Failed;
        record.error_desc = !gAppLocalPathFits(record.path)
            ? QStringLiteral("文件名对目标文件夹可能过长。您可以缩短文件名并重试，或者尝试路径较短的位置")
            : QStringLiteral("文件下载失败");
        qDebug().noquote() << QStringLiteral("download file : %1 failed").arg(record.path);
        failGroupOf(record);
    }
    record.markEnded();
    if (!_database->updateTransferTask(record))
        qCritical().noquote() << "transfer task not stored:" << record.path;
}

void FileTransferTaskQueue::handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &error)
{
    FileTransferTask *record = recordOf(loader);
    if (!record)
        return;
    const bool upload = !loader->_keepCacheFile;
    record->state = FileTransferTask::Failed;
    record->error_desc = error ? error->message() : QString();
    record->error_code = error ? error->code() : 0;
    record->markEnded();
    // 508: the server holds this file already; the bar of an upload stops just short of
    // the size the server names. A download's progress stays what it received.
    if (upload && error && error->code() == 508) {
        record->file_revision = error->version();
        record->file_transferred = qint64(error->size() * 0.99);
    } else {
        record->file_transferred = loader->_confirmedBytes;
    }
    record->block_list = joinedBlocks(loader);
    queueOutcome(*record, upload);
    releaseRecord(loader);
}

void FileTransferTaskQueue::handleCancelledLoader(const FileTransferSP &loader)
{
    FileTransferTask *record = recordOf(loader);
    if (!record)
        return;
    record->state = loader->_state;
    record->internal_state = loader->_phase;
    record->file_transferred = loader->_confirmedBytes;
    record->block_list = joinedBlocks(loader);
    if (FileTransferTask::isFinishedState(record->state))
        record->markEnded();
    // A pause or cancel by hand is stored and shown at once.
    queueUpdate(*record);
    writePending();
    emit stateChanged(*record);
    releaseRecord(loader);
}

void FileTransferTaskQueue::handleLoaderProgress(const FileTransferSP &loader, qint64 total, qint64 transferred,
                                                 int)
{
    FileTransferTask *record = recordOf(loader);
    if (!record)
        return;
    record->state = loader->_state;
    record->internal_state = loader->_phase;
    record->file_size = total;
    record->block_list = joinedBlocks(loader);
    record->file_checksum = loader->checksum();
    record->modified = loader->_checksumTime;
    record->file_transferred = qMin(transferred, total);
    emit stateChanged(*record);
}

void FileTransferTaskQueue::fileDidRemoteCreated(FileTransferSP loader)
{
    FileTransferTask *record = recordOf(loader);
    if (!record)
        return;
    record->rid = loader->_rid;
    // A first version: this upload may have made the file. Another upload of the same new name
    // hears the same number, so whoever removes the file on a cancel asks the server first.
    record->createdOnServer = loader->_version <= 1;
    record->state = loader->_state;
    record->modified = loader->_checksumTime;
    record->internal_state = loader->_phase;
    emit stateChanged(*record);
    // Until this row is committed a restart finds the upload without its server id, and asks again.
    queueUpdate(*record);
}

void FileTransferTaskQueue::uploadNamedAtTarget(FileTransferSP loader)
{
    FileTransferTask *record = recordOf(loader);
    auto *up = qobject_cast<FileTransferTaskUp *>(loader.data());
    if (!record || !up)
        return;
    record->final_path = up->_remoteName;
    emit stateChanged(*record);
    queueUpdate(*record);
}

void FileTransferTaskQueue::fileDidCancelTransfer(FileTransferSP loader, bool dropOnly)
{
    FileTransferQueue::fileDidCancelTransfer(loader, dropOnly);
    if (loader && (loader->_state == FileTransfer::Paused || loader->_state == FileTransfer::Cancelled))
        loadNextInQueueSoon();
}

void FileTransferTaskQueue::storeTaskProgress(FileTransferSP loader, QString, qint64)
{
    // The transfer has put its progress into the record already.
    if (const FileTransferTask *record = recordOf(loader))
        queueUpdate(*record);
}

void FileTransferTaskQueue::queueInsert(const FileTransferTask &task)
{
    _pendingWrites.append({true, task});
    _writeTimer.start(0);
}

void FileTransferTaskQueue::queueUpdate(const FileTransferTask &task)
{
    const auto at = _pendingUpdateAt.constFind(task.id);
    if (at != _pendingUpdateAt.constEnd()) {
        _pendingWrites[at.value()].task = task;
    } else {
        _pendingUpdateAt.insert(task.id, _pendingWrites.size());
        _pendingWrites.append({false, task});
    }
    gatherWrite();
}

void FileTransferTaskQueue::announceAfterWrite(Announcement kind, const FileTransferTask &task,
                                               const FileTransferSP &loader, const Placement &placement)
{
    _announcements.append({kind, task, loader, placement});
    if (kind == Announcement::DownloadInPlace && !_placementsGathering.isValid())
        _placementsGathering.start();
    gatherWrite();
}

void FileTransferTaskQueue::gatherWrite()
{
    // With no transfer running or waiting no other outcome comes to share the commit: the last
    // file of a batch is written and announced at the next pass of the event loop.
    const int delay = _runningLoaders.isEmpty() && _pendingLoaders.isEmpty() ? 0 : kWriteGatherMs;
    if (!_writeTimer.isActive() || _writeTimer.remainingTime() > delay)
        _writeTimer.start(delay);
}

void FileTransferTaskQueue::queueOutcome(const FileTransferTask &record, bool upload)
{
    queueUpdate(record);
    // Announced on its own direction's signal only: the other direction's listeners would
    // take it for one of theirs.
    announceAfterWrite(upload ? Announcement::UploadFinish : Announcement::DownloadFinish, record);
    announceAfterWrite(Announcement::StateChanged, record);
}

void FileTransferTaskQueue::writePending()
{
    writeGathered(true);
}

void FileTransferTaskQueue::writeOnTime()
{
    const bool placementsGathered = !_placementsGathering.isValid()
        || _placementsGathering.elapsed() >= kPlacementGatherMs || loaderCount() == 0;
    writeGathered(true, placementsGathered);
}

void FileTransferTaskQueue::writeGathered(bool announce, bool placementsToo)
{
    _writeTimer.stop();
    const QList<PendingWrite> writes = std::exchange(_pendingWrites, {});
    _pendingUpdateAt.clear();
    QList<Announced> announcements;
    bool placements = false;
    for (const Announced &announced : std::exchange(_announcements, {})) {
        const bool placement = announced.kind == Announcement::DownloadInPlace;
        placements = placements || placement;
        // A placement still gathering stays for a later commit.
        (placement && !placementsToo ? _announcements : announcements).append(announced);
    }
    if (!placementsToo && placements)
        _writeTimer.start(int(qMax<qint64>(0, kPlacementGatherMs - _placementsGathering.elapsed())));
    else if (placements)
        _placementsGathering.invalidate();
    if (writes.isEmpty() && announcements.isEmpty())
        return;
    // The rows first, final paths among them: a download gets its final name only once
    // that is committed.
    if (!commitWrites(writes)) {
        keepForRetry(writes, announcements);
        return;
    }
    if (!commitPlacements(announcements)) {
        // The rows are in; the placements, and what is told of them, wait for the next commit.
        QList<Announced> placements;
        QList<Announced> others;
        for (const Announced &announced : qAsConst(announcements))
            (announced.kind == Announcement::DownloadInPlace ? placements : others).append(announced);
        keepForRetry({}, placements);
        announcements = others;
    }
    if (announce)
        this->announce(announcements);
}

bool FileTransferTaskQueue::commitWrites(const QList<PendingWrite> &writes)
{
    if (writes.isEmpty())
        return true;
    DbTransaction transaction = _database->transaction("FileTransferTaskQueue", __func__);
    // Without a transaction each statement would commit on its own, and a batch could end
    // half written.
    if (!transaction.isActive()) {
        qCritical().noquote() << "transfer tasks not stored now:" << transaction.errorText();
        return false;
    }
    for (const PendingWrite &write : writes) {
        if (write.insert ? !_database->insertTransferTask(write.task) : !_database->updateTransferTask(write.task))
            qCritical().noquote() << "transfer task not stored:" << write.task.path;
    }
    if (!transaction.commit()) {
        qCritical().noquote() << "transfer tasks not stored now:" << transaction.errorText();
        return false;
    }
    return true;
}

bool FileTransferTaskQueue::commitPlacements(QList<Announced> &announcements)
{
    const auto isPlacement = [](const Announced &announced) { return announced.kind == Announcement::DownloadInPlace; };
    if (std::none_of(announcements.cbegin(), announcements.cend(), isPlacement))
        return true;
    {
        DbTransaction transaction = _database->transaction("FileTransferTaskQueue", __func__);
        if (!transaction.isActive()) {
            qCritical().noquote() << "finished downloads not stored now:" << transaction.errorText();
            return false;
        }
        // A placement made in a transaction that then failed is not made again.
        PlacedFolders placedFolders;
        for (Announced &announced : announcements) {
            if (!isPlacement(announced))
                continue;
            placedFolders.placeInto(QFileInfo(announced.placement->finalPath()).absolutePath(), [&] {
                finishDownload(announced.task, announced.placement);
                return announced.task.state == FileTransferTask::Done;
            });
        }
        // The names made reach the disk before the rows that say done (each folder once).
        if (!placedFolders.flush()) {
            qCritical().noquote() << "finished downloads not stored now";
            return false;
        }
        if (!transaction.commit()) {
            qCritical().noquote() << "finished downloads not stored now:" << transaction.errorText();
            return false;
        }
    }
    const auto lostItsName = [&](const Announced &announced) {
        return isPlacement(announced) && announced.placement->lostItsName();
    };
    for (const Announced &announced : qAsConst(announcements)) {
        if (!isPlacement(announced))
            continue;
        // Its name was taken at the last moment: the next free one is committed as its final
        // path before the file takes it, as for any placement.
        if (lostItsName(announced)) {
            if (const FileTransferTask *record = recordOf(announced.loader))
                preparePlacement(announced.loader, *record);
            continue;
        }
        // A placed file's staging name goes with its transfer; one that could not be placed
        // stays, its row failed and listing its blocks.
        if (auto *down = qobject_cast<FileTransferDown *>(announced.loader.data()))
            down->_keepStagingFile = announced.task.state != FileTransferTask::Done;
        releaseRecord(announced.loader);
    }
    // Told of once it is placed.
    announcements.erase(std::remove_if(announcements.begin(), announcements.end(), lostItsName), announcements.end());
    return true;
}

void FileTransferTaskQueue::keepForRetry(const QList<PendingWrite> &writes, const QList<Announced> &announcements)
{
    _pendingWrites = writes + _pendingWrites;
    _announcements = announcements + _announcements;
    _pendingUpdateAt.clear();
    for (int i = 0; i < _pendingWrites.size(); ++i) {
        if (!_pendingWrites.at(i).insert)
            _pendingUpdateAt.insert(_pendingWrites.at(i).task.id, i);
    }
    _writeTimer.start(kRetryWriteMs);
}

void FileTransferTaskQueue::announce(const QList<Announced> &announcements)
{
    // A listener may add or end tasks: what it gathers waits for the next commit.
    for (const Announced &announced : announcements) {
        switch (announced.kind) {
        case Announcement::StateChanged:
            emit stateChanged(announced.task);
            break;
        case Announcement::UploadFinish:
            emit uploadFinish(announced.task);
            break;
        case Announcement::DownloadFinish:
            emit downloadFinish(announced.task);
            break;
        case Announcement::DownloadInPlace:
            emit downloadFinish(announced.task);
            emit stateChanged(announced.task);
            break;
        }
    }
}
