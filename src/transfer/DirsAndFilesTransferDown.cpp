/*
 * Collects download tasks from single files and whole folders, then offers them to the session's
 * transfer queue in one call. The download functions check their arguments and either add a
 * finished task to _collectedTasks or park a DirTransferDown in _pendingFolders. startNext loads
 * the first parked folder; filesInDir adds its tasks and calls startNext again, so folders are
 * fetched strictly one at a time until the list is empty and handOver runs. stop can break this
 * loop at any point, since it cuts the running folder's signals before dropping the rest.
 */
#include "DirsAndFilesTransferDown.h"

#include "DirTransferDown.h"
#include "FileTransferTaskQueue.h"
#include "ItemPath.h"
#include "SessionServices.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

namespace {

bool isFolder(const QString &path)
{
    // QFileInfo follows links, so a link to a folder passes; a path that does not exist gives
    // false.
    return QFileInfo(path).isDir();
}

// The checks of a folder download's arguments, in the order they are logged; the second
// one is the circle id or the owner's user id, named by secondText.
bool checkFolderArguments(const char *operation, const QString &rid, const QString &second, const char *secondText,
                          const QString &localFolder)
{
    if (rid.isEmpty()) {
        qCritical().noquote() << operation << "rid is invalid..." + rid;
        return false;
    }
    if (second.isEmpty()) {
        qCritical().noquote() << operation << QString::fromLatin1(secondText) + second;
        return false;
    }
    // A missing folder also ends here and is logged as not being a directory; checkFileArguments
    // tells the two cases apart.
    if (!isFolder(localFolder)) {
        qCritical().noquote() << operation << "It's not a directory..." + localFolder;
        return false;
    }
    return true;
}

bool checkFileArguments(const char *operation, const QString &rid, const QString &fileName,
                        const QString &localFolder)
{
    if (rid.isEmpty()) {
        qCritical().noquote() << operation << "rid is invalid..." + rid;
        return false;
    }
    if (fileName.isEmpty()) {
        qCritical().noquote() << operation << "file name is invalid..." + fileName;
        return false;
    }
    // Tested before isFolder, which is false for a missing path too, so that the log can name the
    // real reason.
    if (!QFileInfo::exists(localFolder)) {
        qCritical().noquote() << operation << "Directory is not exists..." + localFolder;
        return false;
    }
    if (!isFolder(localFolder)) {
        qCritical().noquote() << operation << "It's not a directory..." + localFolder;
        return false;
    }
    return true;
}

} // namespace

DirsAndFilesTransferDown::DirsAndFilesTransferDown(bool reportFailures, QObject *parent)
    : QObject(parent)
    , _reportFailures(reportFailures)
{
}

DirsAndFilesTransferDown::~DirsAndFilesTransferDown()
{
    // Parked folders are created without a parent, so nothing else would delete them along with
    // the coordinator.
    stop();
}

void DirsAndFilesTransferDown::endCurrentFolder()
{
    // Also null when the folder download has already deleted itself, as the QPointer follows the
    // object's end.
    if (!_currentFolder)
        return;
    // Whatever it still does, it reports to nobody.
    _currentFolder->disconnect(this);
    // A folder download still loading is cancelled and deletes itself; one whose request has
    // not started, or that stopped because a local folder could not be made, is deleted here
    // (its request goes with it).
    if (_currentFolder->isLoading())
        _currentFolder->cancelLoading();
    else
        delete _currentFolder.data();
    // A cancelled download may live on for a moment; letting go of it here keeps a second stop
    // from cancelling it again.
    _currentFolder.clear();
}

void DirsAndFilesTransferDown::stop()
{
    // The running folder goes first: once it is disconnected, no late filesInDir can start another
    // folder or add tasks while the lists are emptied.
    endCurrentFolder();
    dropPendingFolders();
    _collectedTasks.clear();
}

void DirsAndFilesTransferDown::dropPendingFolders()
{
    qDeleteAll(_pendingFolders);
    // qDeleteAll frees the objects but leaves their pointers in the list, where a later startNext
    // would pick them up.
    _pendingFolders.clear();
}

// Takes ownership of the folder until startNext takes it out again. The signals are connected
// here, before load can run, so no result is missed; nothing is requested yet.
void DirsAndFilesTransferDown::queueFolder(DirTransferDown *folder)
{
    connect(folder, &DirTransferDown::fileTransferTasks, this, &DirsAndFilesTransferDown::filesInDir);
    connect(folder, &DirTransferDown::didFailed, this, &DirsAndFilesTransferDown::getFilesInDirFailed);
    connect(folder, &DirTransferDown::createDir, this, &DirsAndFilesTransferDown::createDirFinishedSlot);
    _pendingFolders.append(folder);
}

bool DirsAndFilesTransferDown::downloadDirFromCircle(const QString &rid, const QString &userId,
                                                     const QString &circleId, const QString &localFolder,
                                                     bool isCommonDownload, const QString &sessionId)
{
    if (!checkFolderArguments("DirsAndFilesTransferDown::downloadDirFromCircle", rid, circleId, "cid is invalid...",
                              localFolder))
        return false;
    queueFolder(new DirTransferDown(rid, userId, localFolder, circleId, isCommonDownload, sessionId));
    return true;
}

bool DirsAndFilesTransferDown::downloadDirFromOtherShared(const QString &rid, const QString &userId,
                                                          const QString &localFolder, bool isCommonDownload)
{
    if (!checkFolderArguments("DirsAndFilesTransferDown::downloadDirFromOtherShared", rid, userId,
                              "shared user id is invalid...", localFolder))
        return false;
    queueFolder(new DirTransferDown(rid, userId, localFolder, isCommonDownload));
    return true;
}

bool DirsAndFilesTransferDown::downloadDirFromCloudDisk(const QString &rid, const QString &userId,
                                                        const QString &localFolder, bool isCommonDownload,
                                                        const QString &sessionId)
{
    if (!checkFolderArguments("DirsAndFilesTransferDown::downloadDirFromCloudDisk", rid, userId,
                              "shared user id is invalid...", localFolder))
        return false;
    _collectedTasks.clear();
    queueFolder(new DirTransferDown(rid, userId, localFolder, isCommonDownload, sessionId, DirTransferDown::OwnDisk));
    return true;
}

bool DirsAndFilesTransferDown::addFileTask(FileTransferTask task, const QString &fileName,
                                           const QString &localFolder, const char *operation)
{
    // The name comes from the server: it may only name a file inside the folder.
    task.path = gAppJoinName(localFolder, fileName);
    // An empty path means the name was refused; returning before the append keeps such a task out
    // of the collected ones.
    if (task.path.isEmpty()) {
        qCritical().noquote() << operation << "file name is invalid..." + fileName;
        return false;
    }
    // The queue takes only tasks with an id.
    task.id = FileTransferTask::newTaskId();
    task.type = FileTransferTask::Download;
    task.created = quint32(QDateTime::currentSecsSinceEpoch());
    task.modified = quint32(QFileInfo(localFolder).lastModified().toSecsSinceEpoch());
    _collectedTasks.append(task);
    return true;
}

bool DirsAndFilesTransferDown::downloadFileFromCircle(const QString &rid, const QString &circleId,
                                                      const QString &fileName, qint64 size,
                                                      const QString &localFolder, bool isCommonDownload,
                                                      bool ownDiskTarget, int revision, const QString &sessionId,
                                                      const QString &uid)
{
    const char *operation = "DirsAndFilesTransferDown::downloadFileFromCircle";
    if (!checkFileArguments(operation, rid, fileName, localFolder))
        return false;
    _collectedTasks.clear();
    FileTransferTask task;
    task.rid = rid;
    task.cid = circleId;
    task.uid = uid;
    task.sessionid = sessionId;
    task.file_size = size;
    task.file_revision = revision;
    task.is_common_download = isCommonDownload;
    // Single files carry the same target values as the folder downloads, from DirTransferDown's
    // constants.
    task.target = ownDiskTarget ? DirTransferDown::OwnDisk : DirTransferDown::CircleDisk;
    return addFileTask(task, fileName, localFolder, operation);
}

bool DirsAndFilesTransferDown::downloadFileFromOtherShared(const QString &rid, const QString &fileName, qint64 size,
                                                           const QString &localFolder, bool isCommonDownload)
{
    const char *operation = "DirsAndFilesTransferDown::downloadFileFromOtherShared";
    if (!checkFileArguments(operation, rid, fileName, localFolder))
        return false;
    // No circle, user, session or revision is known for this kind of file, so those fields keep
    // the task's defaults.
    FileTransferTask task;
    task.rid = rid;
    task.file_size = size;
    task.is_common_download = isCommonDownload;
    task.target = DirTransferDown::SharedByOther;
    return addFileTask(task, fileName, localFolder, operation);
}

// Does one step of the chain and returns; the next step comes from the slots. With nothing parked
// it goes straight to handOver, which is how a chain of single files alone is sent. Both paths
// return true, so the result says nothing about the transfer itself.
bool DirsAndFilesTransferDown::startNext()
{
    if (!_pendingFolders.isEmpty()) {
        // Ownership leaves the list here: from now on dropPendingFolders no longer deletes this
        // folder, and endCurrentFolder is what ends it.
        _currentFolder = _pendingFolders.takeFirst();
        _currentFolder->load();
        return true;
    }
    handOver();
    return true;
}

void DirsAndFilesTransferDown::handOver()
{
    // The tasks of one chain are handed over once: a coordinator used again never offers
    // them a second time (the queue would take again those whose rows were cleared).
    const FileTransferTaskList tasks = _collectedTasks;
    _collectedTasks.clear();
    SessionServices *services = SessionServices::installed();
    FileTransferTaskQueue *queue = services ? services->transferTaskQueue() : nullptr;
    // The tasks were already cleared above, so after a logout they are gone for good and
    // allInTransferQueue is not emitted.
    if (!queue) {
        qWarning().noquote() << "the session ended;" << tasks.size() << "collected download tasks are dropped";
        return;
    }
    emit allInTransferQueue(queue->addTasks(tasks));
}

void DirsAndFilesTransferDown::filesInDir(const FileTransferTaskList &tasks)
{
    // The finished folder is let go before startNext stores the next one. With one single file
    // collected and two folders of 3 and 2 files, the list grows from 1 to 4 to 6, and the second
    // call's startNext hands over all 6.
    _currentFolder.clear();
    _collectedTasks += tasks;
    startNext();
}

void DirsAndFilesTransferDown::getFilesInDirFailed(const HTTPErrorSP &error)
{
    _currentFolder.clear();
    if (!_reportFailures)
        return;
    // A failure without an error object costs only this folder: the chain goes on with the next
    // one and keeps the tasks collected so far.
    if (!error) {
        startNext();
        return;
    }
    // A real error ends the whole chain, including the tasks of folders already listed. The lists
    // are emptied before the signal, so a receiver may queue a new chain at once.
    dropPendingFolders();
    _collectedTasks.clear();
    emit anyFailed(error);
}

void DirsAndFilesTransferDown::createDirFinishedSlot(const QString &text)
{
    emit createDirFinished(text);
}
