#include "CloudFileEditHandle.h"

#include "DirWalkerOnlineEdit.h"
#include "DirWatcher.h"
#include "FileTransferTaskQueue.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// Quiet time after the first change of a burst before the folders are walked.
const int kEditQuietMs = 500;
// The server's refusal of a new version whose base is no longer the newest.
const int kStaleBase = 501;

QString folderOf(const QString &localPath)
{
    const int separator = localPath.lastIndexOf(QLatin1Char('/'));
    return separator < 0 ? localPath : localPath.left(separator);
}

} // namespace

CloudFileEditHandle::CloudFileEditHandle(const QString &syncDir, QObject *parent)
    : QObject(parent)
    , _syncDir(syncDir)
    , _editTimer(new QTimer(this))
    , _walker(std::make_unique<DirWalkerOnlineEdit>(syncDir))
{
    _editTimer->setSingleShot(true);
    _editTimer->setInterval(kEditQuietMs);
    connect(_editTimer, &QTimer::timeout, this, &CloudFileEditHandle::addEditDir);
    connect(_walker.get(), &DirWalkerOnlineEdit::dirWalkResult, this, &CloudFileEditHandle::dirWalkResultSlot,
            Qt::QueuedConnection);
    connect(_walker.get(), &QThread::finished, this, &CloudFileEditHandle::walkerFinished, Qt::QueuedConnection);

    SessionServices *services = SessionServices::installed();
    _queue = services ? services->transferTaskQueue() : nullptr;
    if (!_queue) {
        qWarning() << "online edit: no transfer queue in this login, saved copies are not uploaded";
        return;
    }
    connect(_queue, &FileTransferTaskQueue::uploadFinish, this, &CloudFileEditHandle::uploadFinished);
    connect(_queue, &FileTransferTaskQueue::stateChanged, this, &CloudFileEditHandle::uploadStateChanged);
}

CloudFileEditHandle::~CloudFileEditHandle()
{
    // The walker looks at its stop flag between files; nothing is cut short by force.
    _walker->quit();
    _walker->wait();
}

void CloudFileEditHandle::watchFolder(DirWatcher *watcher)
{
    _watcher = watcher;
    connect(watcher, &DirWatcher::fsMenuFileAddedEvent, this, &CloudFileEditHandle::fileAdded, Qt::QueuedConnection);
    connect(watcher, &DirWatcher::fsMenuFileModifiedEvent, this, &CloudFileEditHandle::fileModified,
            Qt::QueuedConnection);
}

void CloudFileEditHandle::fileAdded(const QString &name)
{
    fileModified(name);
}

void CloudFileEditHandle::fileModified(const QString &name)
{
    const QString full = gAppLocalPathFromItem(_syncDir, QLatin1Char('\\') + name);
    if (full.isEmpty())
        return;
    collectFolder(QFileInfo(full).isDir() ? full : folderOf(full));
}

void CloudFileEditHandle::collectFolder(const QString &folder)
{
    // Its upload's end walks the folder again: the record it writes is not this change.
    if (hasPendingUploadIn(folder))
        _changedWhilePending.insert(folder);
    if (_pendingDirs.contains(folder, Qt::CaseSensitive))
        return; // the timer runs from the first change of a burst
    _pendingDirs.append(folder);
    _editTimer->start();
}

void CloudFileEditHandle::addEditDir()
{
    if (_pendingDirs.isEmpty())
        return;
    const QString databasePath = gAppUserDatabasePathOf(_syncDir);
    if (QFileInfo::exists(databasePath)) {
        UserDatabase database(databasePath);
        for (const QString &folder : qAsConst(_pendingDirs))
            database.insertFileEditDir(folder);
    }
    _pendingDirs.clear();
    // A walk under way may have passed the changed file already: one more follows it.
    if (_walker->isRunning())
        _walkAgain = true;
    else
        startWalk();
}

void CloudFileEditHandle::startWalk()
{
    // The watcher reports a file's saves once per window: one that follows the save which
    // started this walk, after the walk has read the file, would otherwise go unheard.
    if (_watcher)
        _watcher->clearRecentEditNames();
    _walker->start(QThread::InheritPriority);
}

void CloudFileEditHandle::walkerFinished()
{
    if (!_walkAgain || _walker->isRunning())
        return;
    _walkAgain = false;
    startWalk();
}

void CloudFileEditHandle::dirWalkResultSlot(const FileTransferTaskList &tasks)
{
    for (const FileTransferTask &task : tasks) {
        qDebug().noquote() << "online edit: changed" << task.path;
        if (_pendingUploads.contains(task.path))
            continue; // under way: a save after the upload took the file walks the folder when it ends
        const auto stale = _staleEdits.constFind(task.path);
        if (stale != _staleEdits.constEnd() && stale.value() == task.file_checksum)
            continue; // refused as based on an old version, and the user was told
        if (!_queue) {
            qWarning().noquote() << "online edit: no transfer queue, not uploaded:" << task.path;
            continue;
        }
        _pendingUploads.insert(task.path, {task, QString()});
        // The queue names its task at once (stateChanged), which ties the upload's end to it.
        _queuingPath = task.path;
        // A server file goes as a new version of its rid based on the recorded version; on the
        // own disk that is the kind of upload whose base the server checks.
        const QString base = task.rid.isEmpty() ? QString() : QString::number(task.file_revision);
        const bool accepted = _queue->uploadFileToCircle(task.cid, task.prid, QDir::toNativeSeparators(task.path),
                                                         false, task.cid == QLatin1String("-1"), task.sessionid,
                                                         QString(), task.rid, base, true);
        _queuingPath.clear();
        if (!accepted) {
            // Refused (logged by the queue): the record is unchanged, the next walk reports it again.
            _pendingUploads.remove(task.path);
            continue;
        }
        _queue->emitShowTrayToolTip(QStringLiteral("正在上传 %1").arg(QFileInfo(task.path).fileName()));
    }
}

QHash<QString, CloudFileEditHandle::PendingUpload>::iterator
CloudFileEditHandle::pendingUploadOf(const FileTransferTask &task)
{
    if (task.type != FileTransferTask::Upload)
        return _pendingUploads.end();
    const auto found = _pendingUploads.find(QDir::fromNativeSeparators(task.path));
    if (found == _pendingUploads.end() || found->taskId != task.id)
        return _pendingUploads.end();
    return found;
}

void CloudFileEditHandle::uploadStateChanged(const FileTransferTask &task)
{
    if (!_queuingPath.isEmpty() && task.type == FileTransferTask::Upload
        && QDir::fromNativeSeparators(task.path) == _queuingPath) {
        const auto queued = _pendingUploads.find(_queuingPath);
        if (queued != _pendingUploads.end() && queued->taskId.isEmpty())
            queued->taskId = task.id;
        return;
    }
    // Cancelled by the user: only this signal says so. The record is unchanged, and the file
    // may be queued again by a later walk.
    if (task.state != FileTransferTask::Cancelled)
        return;
    const auto found = pendingUploadOf(task);
    if (found == _pendingUploads.end())
        return;
    const QString path = found.key();
    _pendingUploads.erase(found);
    uploadEnded(path);
}

void CloudFileEditHandle::uploadFinished(const FileTransferTask &task)
{
    const auto found = pendingUploadOf(task);
    if (found == _pendingUploads.end())
        return;
    const FileTransferTask record = found->walked;
    const QString path = found.key();
    _pendingUploads.erase(found);
    if (task.state == FileTransferTask::Done)
        recordUpload(record, task);
    else if (task.error_code == kStaleBase && !record.rid.isEmpty())
        keepStaleEdit(record, task);
    else
        qWarning().noquote() << "online edit: the upload failed, the next walk tries again:" << path;
    uploadEnded(path);
}

void CloudFileEditHandle::recordUpload(FileTransferTask record, const FileTransferTask &task)
{
    _staleEdits.remove(record.path);
    // The server takes a version only on top of the recorded one, so it made the next.
    record.file_revision += 1;
    // The queue hashes the file again before it sends it: what it sent is what the record
    // must name. A file changed since the walk has no settled time to record, so the next
    // walk compares it again.
    if (!task.file_checksum.isEmpty() && task.file_checksum != record.file_checksum) {
        record.file_checksum = task.file_checksum;
        record.modified = 0;
    }
    const QString databasePath = gAppUserDatabasePathOf(_syncDir);
    if (QFileInfo::exists(databasePath) && UserDatabase(databasePath).insertFileEditLog(record))
        qDebug().noquote() << "online edit: uploaded" << record.path << "revision" << record.file_revision;
    else
        qWarning().noquote() << "online edit: uploaded, but the record could not be written:" << record.path;
}

void CloudFileEditHandle::keepStaleEdit(const FileTransferTask &record, const FileTransferTask &task)
{
    // The record keeps the base it was opened at; walks leave this content alone from now on,
    // and a later save is offered (and refused, and told) again.
    const QString sent = task.file_checksum.isEmpty() ? record.file_checksum : task.file_checksum;
    _staleEdits.insert(record.path, sent);
    qWarning().noquote() << "online edit: the server holds a version newer than revision" << record.file_revision
                         << "of rid" << record.rid << "- the edit stays in" << record.path;
    if (_queue)
        _queue->emitShowTrayToolTip(QStringLiteral("服务器上的“%1”已有更新的版本，您的修改没有上传，仍保存在：%2")
                                        .arg(QFileInfo(record.path).fileName(), QDir::toNativeSeparators(record.path)));
}

void CloudFileEditHandle::uploadEnded(const QString &path)
{
    const QString folder = folderOf(path);
    if (!_changedWhilePending.remove(folder))
        return;
    if (!_pendingDirs.contains(folder, Qt::CaseSensitive))
        _pendingDirs.append(folder);
    if (!_editTimer->isActive())
        _editTimer->start();
}

bool CloudFileEditHandle::hasPendingUploadIn(const QString &folder) const
{
    for (auto it = _pendingUploads.constBegin(); it != _pendingUploads.constEnd(); ++it) {
        if (folderOf(it.key()) == folder)
            return true;
    }
    return false;
}
