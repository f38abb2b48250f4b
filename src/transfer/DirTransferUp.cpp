/*
 * Uploads a local folder tree in three stages. upload() scans the tree into _folders and _files
 * and asks the server to create all the folders in one request; the reply pairs each local path
 * with a server id, from which buildTasks makes the file tasks. One thread then takes the
 * checksums, and checksumSlot passes each task to the session's transfer queue as its result
 * arrives. The stages share _folders, whose first entry must be the root, and _tasks, whose size
 * marks the end of the run.
 */
#include "DirTransferUp.h"

#include "FileSystemHelpers.h"
#include "FileTransferTaskQueue.h"
#include "JSONResponseHandler.h"
#include "Md5GenerateThread.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

enum DiskKind { CircleDisk = 2, OwnDisk = 3 };

quint32 nowSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

// "/home/u/Photos/2024" gives "/home/u/Photos". It looks for forward slashes, which upload() makes
// sure of for the root.
QString parentOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

DirTransferUp::DirTransferUp(QObject *parent)
    : BaseRestClient(parent)
{
}

// Cuts the connection to a running checksum thread, so that it does not report to a deleted
// object.
DirTransferUp::~DirTransferUp()
{
    stopChecksums();
}

void DirTransferUp::uploadToCircleDisk(const QString &localPath, const QString &remoteParentId,
                                       const QString &circleId, int saveType, const QString &sessionId,
                                       const QString &uid)
{
    upload(localPath, remoteParentId, circleId, saveType, CircleDisk, sessionId, uid);
}

void DirTransferUp::uploadToMyDisk(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                                   int saveType, const QString &sessionId, const QString &uid)
{
    upload(localPath, remoteParentId, circleId, saveType, OwnDisk, sessionId, uid);
}

// Starts from clean state, so that folders, files and checksums of an earlier upload do not mix
// with this one.
void DirTransferUp::upload(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                           int saveType, int kind, const QString &sessionId, const QString &uid)
{
    _folders.clear();
    _files.clear();
    stopChecksums();
    _tasks.clear();
    _saveType = saveType;
    _target = kind;
    _circleId = circleId;
    _sessionId = sessionId;
    _uid = uid;
    // cleanPath also drops a trailing slash: for "/home/u/Photos/" fileName() would otherwise be
    // empty, and so would the root's name.
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(localPath));
    _rootName = _rootNameAtTarget.isEmpty() ? QFileInfo(root).fileName() : _rootNameAtTarget;

    // The scan adds the folders below the root but not the root itself, which is then put in
    // front. Later steps rely on index 0 being the root.
    scanFolder(root);
    _folders.prepend(root);

    const QVariantMap body = folderCreationBody(remoteParentId);
    qDebug().noquote() << "DirTransferUp::upload" << body;
    HTTPErrorSP error;
    const QByteArray json = jsonBody(body, error);
    if (error) {
        emit anyFailed(error);
        return;
    }
    // The own disk goes out as disk_type 1 and the circle disk as 2, while the tasks carry 3 and
    // 2. The encoded texts are filled in last and in one call, because a "%2F" in them could be
    // taken for a marker by a later arg().
    const QString path = QStringLiteral("/pda/%1/folders?save_type=%2&disk_type=%3&circle_id=%4&dirname=%5")
                             .arg(userKey())
                             .arg(_saveType)
                             .arg(_target == OwnDisk ? 1 : 2)
                             .arg(encoded(_circleId), encoded(_rootName));
    createRequest(path, gHTTPMethodPost, json, false)->start();
}

// Files are grouped under their folder's path. Subfolders are entered after the whole folder is
// listed, so a parent stands in _folders before its children: with a, b and a/x the order is a, b,
// a/x. A link to a file counts as a file.
void DirTransferUp::scanFolder(const QString &folder)
{
    QStringList subfolders;
    for (const QString &entry : gAppListDirectory(folder)) {
        const QFileInfo info(entry);
        if (!info.isDir()) {
            _files[folder].append(entry);
            continue;
        }
        // A link to a folder may point back up the tree (a loop) or out of the chosen folder.
        if (info.isSymLink()) {
            qWarning().noquote() << "folder upload skips the link to a folder" << entry;
            continue;
        }
        _folders.append(entry);
        subfolders.append(entry);
    }
    for (const QString &subfolder : qAsConst(subfolders))
        scanFolder(subfolder);
}

// Local paths serve as the ids that tie the tree together: a subfolder names its parent by local
// path, which is that parent's folder_local_id. The root alone names a server folder, and it may
// carry a name other than its local one.
QVariantMap DirTransferUp::folderCreationBody(const QString &remoteParentId) const
{
    QVariantList folders;
    for (int i = 0; i < _folders.size(); ++i) {
        const QString &folder = _folders.at(i);
        folders.append(QVariantMap{{QStringLiteral("folder_local_id"), folder},
                                   {QStringLiteral("name"), i == 0 ? _rootName : QFileInfo(folder).fileName()},
                                   {QStringLiteral("parent_id"), i == 0 ? remoteParentId : parentOf(folder)}});
    }
    return {{QStringLiteral("folders"), folders}, {QStringLiteral("remote_parent_id"), remoteParentId}};
}

// The object is not deleted after a good reply, since the checksums still have to reach it.
void DirTransferUp::requestDidFinishLoad(const HTTPRequestSP &request)
{
    QVariantMap reply;
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        reply = handler->json().toMap();
    const QVariantList created =
        reply.value(QStringLiteral("add_folder_result")).toMap().value(QStringLiteral("success")).toList();
    // Checked before buildTasks, so that nothing is stored or queued when the root went to the
    // wrong place.
    if (missedClaimedRoot(created)) {
        emit anyFailed(HTTPErrorSP::create(
            -1, QStringLiteral("目标位置的同名文件夹不是为本次发送新建的，文件夹未发送：%1").arg(_rootName)));
        deleteLater();
        return;
    }
    buildTasks(created);
    startChecksums();
}

// Compares the server id of the root in the reply with the claimed one. Without a claim, or when
// the reply does not name the root, there is no mismatch to report and the result is false.
bool DirTransferUp::missedClaimedRoot(const QVariantList &createdFolders) const
{
    if (_claimedRootId.isEmpty() || _folders.isEmpty())
        return false;
    for (const QVariant &element : createdFolders) {
        const QVariantMap created = element.toMap();
        if (created.value(QStringLiteral("folder_local_id")).toString() != _folders.first())
            continue;
        const QString remoteId = created.value(QStringLiteral("remote_id")).toString();
        if (remoteId == _claimedRootId)
            return false;
        // Its files would go into a folder this upload did not make: the user's, perhaps.
        qWarning().noquote() << "the chat's folder" << _rootName << "went into folder" << remoteId
                             << ", not into the one made for it:" << _claimedRootId;
        return true;
    }
    return false;
}

// Makes a finished folder task for each known folder of the reply and waiting file tasks for its
// files. Folders absent from the reply get none, so their files are not sent.
void DirTransferUp::buildTasks(const QVariantList &createdFolders)
{
    _tasks.clear();
    UserDatabase database;
    QString groupTag = FileTransferTask::newTaskId();
    FileTransferTask top;
    bool hasTop = false;
    for (const QVariant &element : createdFolders) {
        const QVariantMap created = element.toMap();
        const QString localId = created.value(QStringLiteral("folder_local_id")).toString();
        const QString remoteId = created.value(QStringLiteral("remote_id")).toString();
        const QString parentRemoteId = created.value(QStringLiteral("parent_remote_id")).toString();
        // The reply names local folders: only those this upload sent may become task paths.
        if (!_folders.contains(localId)) {
            qWarning().noquote() << "folder upload ignores a folder it did not send:" << localId;
            continue;
        }
        FileTransferTask folderTask;
        folderTask.rid = remoteId;
        folderTask.prid = parentRemoteId;
        folderTask.isdir = true;
        folderTask.path = localId;
        folderTask.created = nowSeconds();
        folderTask.state = FileTransferTask::Done;
        folderTask.type = FileTransferTask::Upload;
        if (parentRemoteId.isEmpty())
            database.insertTransferTask(folderTask);
        // The sent folders all lie below the root, so the shortest path is the root when the reply
        // names it, or else the highest folder reported.
        if (!hasTop || folderTask.path.size() < top.path.size()) {
            top = folderTask;
            hasTop = true;
        }
        // The root's entry completes the tag, for example from "t1" to "t1|r7|Photos". Folders
        // handled before it would give their files the bare tag, so the root has to come first in
        // the reply.
        if (localId == _folders.first())
            groupTag = QStringLiteral("%1|%2|%3").arg(groupTag, remoteId, _rootName);
        appendFileTasks(localId, remoteId, groupTag);
    }
    if (!hasTop)
        return;
    if (!_tasks.isEmpty()) {
        // The file tasks stand for the upload in the lists.
        database.removeTransferTask(top);
        return;
    }
    // Reached when no folder had a file: the folder itself is then announced as the finished
    // upload.
    top.uid = _uid;
    top.sessionid = _sessionId;
    if (!_rootNameAtTarget.isEmpty() && top.path == _folders.first())
        top.final_path = _rootName;
    top.state = FileTransferTask::Done;
    if (FileTransferTaskQueue *queue = sessionQueue())
        emit queue->stateChanged(top);
}

void DirTransferUp::appendFileTasks(const QString &folder, const QString &remoteId, const QString &groupTag)
{
    // A folder without files has no entry in _files; value() then gives an empty list and the loop
    // does nothing. Size and time are read now, not during the scan.
    for (const QString &file : _files.value(folder)) {
        const QFileInfo info(file);
        FileTransferTask task;
        task.pid = groupTag;
        task.path = file;
        task.prid = remoteId;
        task.cid = _circleId;
        task.uid = _uid;
        task.sessionid = _sessionId;
        task.target = _target;
        task.type = FileTransferTask::Upload;
        task.is_common_download = _saveType == 0;
        task.file_size = info.size();
        task.created = nowSeconds();
        task.modified = quint32(info.lastModified().toSecsSinceEpoch());
        _tasks.append(task);
    }
}

// One thread for the whole folder, never one per file: a large folder keeps at most one
// core reading.
void DirTransferUp::startChecksums()
{
    _checksumsTaken = 0;
    _handedOver = 0;
    // Asked before the test for an empty list, because sessionQueue() empties _tasks after a
    // sign-out, and that must not be reported as a completed upload.
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue)
        return;
    // Without tasks no checksum would arrive to trigger the final signal, so it is sent here.
    if (_tasks.isEmpty()) {
        emit allInTransferQueue(0);
        return;
    }
    _checksums = new Md5GenerateThread(_tasks);
    // The queued connection runs the slot in this object's thread, so the counters and the queue
    // are used there without a lock.
    connect(_checksums.data(), &Md5GenerateThread::checksum, this, &DirTransferUp::checksumSlot,
            Qt::QueuedConnection);
    _checksums->start(QThread::InheritPriority);
}

void DirTransferUp::stopChecksums()
{
    if (!_checksums)
        return;
    // Disconnected first, so that the thread's later results are not sent here. The interruption
    // is just a request; nothing waits for the thread to end.
    _checksums->disconnect(this);
    _checksums->requestInterruption();
    _checksums.clear();
}

void DirTransferUp::checksumSlot(const FileTransferTask &task)
{
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue) {
        stopChecksums();
        return;
    }
    ++_checksumsTaken;
    emit checksumTaken(_checksumsTaken, _tasks.size());
    // A file whose checksum could not be taken fails on its own in the queue.
    _handedOver += queue->addTasks({task});
    // The end is found by count, so _tasks must keep its size while the thread runs.
    if (_checksumsTaken == _tasks.size()) {
        _checksums.clear();
        emit allInTransferQueue(_handedOver);
    }
}

void DirTransferUp::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    Q_UNUSED(request)
    emit anyFailed(error);
    deleteLater();
}

// More than a lookup: when the session is gone it also drops the remaining tasks. The warning
// therefore appears once, as a second call finds _tasks empty.
FileTransferTaskQueue *DirTransferUp::sessionQueue()
{
    SessionServices *services = SessionServices::installed();
    FileTransferTaskQueue *queue = services ? services->transferTaskQueue() : nullptr;
    if (!queue && !_tasks.isEmpty()) {
        // Signed out while the checksums were taken: the tasks belong to a session that is gone.
        qWarning().noquote() << "the session ended; the folder upload of" << _rootName << "stops";
        _tasks.clear();
    }
    return queue;
}
