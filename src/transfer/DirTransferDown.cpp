/*
 * Turns the server's reply about one folder tree into local folders and a list of download tasks.
 * load() sends the request; requestDidFinishLoad first makes the folders with makeFolders, which
 * fills _folders, and then fileTasks looks up each file's parent there to get its path. The order
 * matters: a file whose folder is not in _folders gets no task. Finish, failure and cancellation
 * each release the request and schedule the object's deletion.
 */
#include "DirTransferDown.h"

#include "FileTransferTaskQueue.h"
#include "ItemPath.h"
#include "JSONResponseHandler.h"
#include "SessionServices.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace {

// A user id of "-1" stands for no sharing user; isShared() tests for it.
const QString kNoUser = QStringLiteral("-1");

quint32 nowSeconds()
{
    return quint32(QDateTime::currentSecsSinceEpoch());
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).toString();
}

// The session's queue; null after a logout.
FileTransferTaskQueue *sessionQueue()
{
    SessionServices *services = SessionServices::installed();
    return services ? services->transferTaskQueue() : nullptr;
}

} // namespace

DirTransferDown::DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                                 const QString &circleId, bool isCommonDownload, const QString &sessionId, int target)
    : BaseRestClient(nullptr)
    , _folderId(folderId)
    , _circleId(circleId)
    , _sessionId(sessionId)
    , _userId(userId)
    , _localFolder(localFolder)
    , _isCommonDownload(isCommonDownload)
    , _target(target)
{
}

DirTransferDown::DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                                 const QString &circleId, bool isCommonDownload, const QString &sessionId)
    : DirTransferDown(folderId, userId, localFolder, circleId, isCommonDownload, sessionId, CircleDisk)
{
}

DirTransferDown::DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                                 bool isCommonDownload)
    : DirTransferDown(folderId, userId, localFolder, QString(), isCommonDownload, QString(), SharedByOther)
{
}

DirTransferDown::DirTransferDown(const QString &folderId, const QString &userId, const QString &localFolder,
                                 bool isCommonDownload, const QString &sessionId, int target)
    : DirTransferDown(folderId, userId, localFolder, QString(), isCommonDownload, sessionId, target)
{
}

// Decided by the ids and not by _target: the circle id must be empty and the user id must differ
// from "-1". This picks both the request path and the target of the folder tasks.
bool DirTransferDown::isShared() const
{
    return _circleId.isEmpty() && _userId != kNoUser;
}

QString DirTransferDown::requestPath() const
{
    // The three values go in through one arg() call, which replaces the markers in a single pass.
    // In chained calls the "%2F" of an encoded id could be taken for marker 2.
    if (isShared())
        return QStringLiteral("/pda/%1/folder/%2?share_user_id=%3").arg(userKey(), encoded(_folderId), encoded(_userId));
    return QStringLiteral("/pda/%1/circle/%2/folder/%3/download").arg(userKey(), encoded(_circleId), encoded(_folderId));
}

void DirTransferDown::load()
{
    createRequest(requestPath(), gHTTPMethodGet, QByteArray(), false)->start();
}

void DirTransferDown::cancelLoading()
{
    // The cancellation reaches requestDidCancelLoad, which releases _request.
    const HTTPRequestSP request = _request;
    // The local copy keeps the request alive until cancel() returns, even if the slot clears
    // _request during the call.
    if (request)
        request->cancel(false);
}

void DirTransferDown::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void DirTransferDown::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    _request.clear();
    emit didFailed(error);
    deleteLater();
}

// A cancellation ends without a signal of this class, unlike a failure, which emits didFailed.
void DirTransferDown::requestDidCancelLoad(const HTTPRequestSP &)
{
    _request.clear();
    deleteLater();
}

void DirTransferDown::requestDidFinishLoad(const HTTPRequestSP &request)
{
    _request.clear();
    // The deletion waits for the event loop, so the members stay usable for the rest of this
    // method, and the early returns below need no clean-up of their own.
    deleteLater();
    // Signed out while the tree was on its way: the tasks would belong to a session that
    // is gone, so nothing is made.
    if (!sessionQueue()) {
        qWarning().noquote() << "the session ended; the folder download of" << _folderId << "stops";
        return;
    }
    QVariantMap info;
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        info = handler->json().toMap().value(QStringLiteral("folder_info")).toMap();
    const QVariantList folders = info.value(QStringLiteral("folder")).toList();
    const QVariantList files = info.value(QStringLiteral("file")).toList();
    // The first folder of the reply counts as the root: its id goes into the tag of the file tasks
    // and finds the top name below.
    const QString rootId = folders.isEmpty() ? QString() : text(folders.first().toMap(), "folder_id");

    FileTransferTaskList storedFolderTasks;
    // The first folder that cannot be made ends the download: the user gets the message, and no
    // file task is handed on.
    if (!makeFolders(folders, !files.isEmpty(), storedFolderTasks)) {
        emit createDir(QStringLiteral("文件夹路径过长，下载失败！"));
        return;
    }
    const FileTransferTaskList tasks = fileTasks(files, rootId);
    if (FileTransferTaskQueue *queue = sessionQueue()) {
        for (const FileTransferTask &folderTask : qAsConst(storedFolderTasks))
            emit queue->stateChanged(folderTask);
    }
    emit fileTransferTasks(tasks);
    // The list is also empty when the tree had files but each one was left out, so that case
    // continues below like a tree without files.
    if (!tasks.isEmpty())
        return;
    emit createDir(QString());
    // A root that was refused or is absent from the reply gives a default entry with an empty
    // name, and then no finish record is sent.
    const QString topName = _folders.value(rootId).topName;
    // Asked for again instead of kept across the emits above: after a sign-out in between it is
    // null and no record goes out.
    FileTransferTaskQueue *queue = sessionQueue();
    if (queue && !topName.isEmpty()) {
        // The caller may offer the (empty) folder it asked for.
        FileTransferTask record;
        record.type = FileTransferTask::Download;
        record.state = FileTransferTask::Done;
        record.rid = _folderId;
        record.sessionid = _sessionId;
        record.path = gAppJoinName(_localFolder, topName);
        emit queue->downloadFinish(record);
    }
}

// Tries numbered names until one is free: for a taken "Photos" first "Photos (1)", then "Photos
// (2)". The link test is needed because exists() follows links and reports false for one whose
// target is missing.
QString DirTransferDown::freeFolderPath(const QString &path)
{
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(path, QString::number(n));
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// Walks the reply once, in its order, so a parent must come before its children. met holds the ids
// seen so far, _folders those that also exist locally. The difference carries a refusal downwards:
// if A is refused, it is in met but not in _folders, so its child B is left out, and so is B's
// child C.
bool DirTransferDown::makeFolders(const QVariantList &folders, bool treeHasFiles,
                                  FileTransferTaskList &storedFolderTasks)
{
    _folders.clear();
    UserDatabase database;
    QSet<QString> met;
    for (const QVariant &element : folders) {
        const QVariantMap folder = element.toMap();
        const QString id = text(folder, "folder_id");
        const QString parentId = text(folder, "parent_folder_id");
        const QString name = text(folder, "name");
        if (met.contains(id)) {
            qWarning().noquote() << "folder download: the reply lists folder" << id << "twice; the second is left out";
            continue;
        }
        // A folder is a top one when its parent has not been seen so far; it then goes straight
        // into the local folder. The test stands before the folder's own id is added to met.
        const bool top = !met.contains(parentId);
        met.insert(id);
        if (!top && !_folders.contains(parentId)) {
            qWarning().noquote() << "folder download leaves out" << name << ": its parent folder was refused";
            continue;
        }
        const QString base = top ? _localFolder : _folders.value(parentId).path;
        QString path = gAppJoinName(base, name);
        if (path.isEmpty()) {
            qWarning().noquote() << "folder download refuses the folder name" << name << "from the server";
            continue;
        }
        // A common download does not merge into what is already there but takes a free name.
        // Otherwise an existing folder is reused, since mkpath also succeeds when the directory
        // exists. Children follow the renamed path: with "Photos" taken, its subfolder "2024"
        // lands in "Photos (1)/2024".
        if (_isCommonDownload && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
            path = freeFolderPath(path);
        if (!QDir().mkpath(path)) {
            qCritical().noquote() << "cannot create the folder" << path;
            return false;
        }

        FileTransferTask task;
        task.uid = _userId;
        task.sessionid = _sessionId;
        task.rid = id;
        task.prid = parentId;
        task.isdir = true;
        task.path = path;
        task.target = isShared() ? SharedByOther : CircleDisk;
        task.file_size = 0;
        task.created = task.modified = nowSeconds();
        task.state = FileTransferTask::Done;
        task.type = FileTransferTask::Download;
        // Folder rows are kept for a tree without files; in a tree with files the file tasks
        // represent the download.
        const bool stored = !treeHasFiles && top;
        if (stored) {
            database.insertTransferTask(task);
            storedFolderTasks.append(task);
        }
        // Read from the final path, so a renamed top folder passes its local name, such as "Photos
        // (1)", and not the server's, down to its whole subtree.
        const QString topName = top ? QFileInfo(path).fileName() : _folders.value(parentId).topName;
        _folders.insert(id, LocalFolder{path, topName, parentId, task.id, stored});
    }
    return true;
}

// A file's group tag: the task id of its top folder when that folder's task has a row (the
// row goes: the files stand for the folder now), else the tag of this download.
QString DirTransferDown::groupTagOf(const QString &parentId, const QString &groupTag)
{
    QString current = parentId;
    // Parents were recorded before their children, so the walk ends; the bound keeps it so.
    for (int steps = 0; steps <= _folders.size(); ++steps) {
        const auto folder = _folders.constFind(current);
        if (folder == _folders.constEnd() || folder->parentId.isEmpty())
            break;
        current = folder->parentId;
    }
    const auto top = _folders.constFind(current);
    if (top == _folders.constEnd() || !top->taskStored)
        return groupTag;
    FileTransferTask stored;
    stored.id = top->taskId;
    UserDatabase().removeTransferTask(stored);
    return top->taskId;
}

// Builds one task per file whose folder exists locally and whose name is accepted; it writes
// nothing to disk. The others are logged and skipped, so the result can be shorter than the
// reply's list.
FileTransferTaskList DirTransferDown::fileTasks(const QVariantList &files, const QString &rootId)
{
    const QString groupTag = FileTransferTask::newTaskId();
    FileTransferTaskList tasks;
    for (const QVariant &element : files) {
        const QVariantMap file = element.toMap();
        QString name = text(file, "name");
        const QString extension = text(file, "ext_type");
        // The reply gives the extension apart from the name: "report" and "pdf" become
        // "report.pdf". They are joined before gAppJoinName, so that the extension is checked with
        // the name.
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString parentId = text(file, "parent_folder_id");
        const auto parent = _folders.constFind(parentId);
        if (parent == _folders.constEnd()) {
            qWarning().noquote() << "folder download leaves out" << name << ": its folder is not in the tree";
            continue;
        }
        const QString path = gAppJoinName(parent->path, name);
        if (path.isEmpty()) {
            qWarning().noquote() << "folder download refuses the file name" << name << "from the server";
            continue;
        }
        FileTransferTask task;
        // The three parts are the group tag, the root's server id and the local top name, for
        // example "t1|f9|Photos (1)". The files of one download share the tag made above, unless
        // groupTagOf returns another.
        task.pid = QStringLiteral("%1|%2|%3").arg(groupTagOf(parentId, groupTag), rootId, parent->topName);
        task.uid = _userId;
        task.sessionid = _sessionId;
        // A circle file's download names its circle.
        task.cid = _circleId;
        task.rid = text(file, "file_id");
        task.prid = parentId;
        task.path = path;
        task.file_size = file.value(QStringLiteral("size")).toLongLong();
        task.file_revision = int(file.value(QStringLiteral("file_version")).toUInt());
        task.created = nowSeconds();
        task.type = FileTransferTask::Download;
        task.is_common_download = _isCommonDownload;
        task.target = _target;
        tasks.append(task);
    }
    return tasks;
}
