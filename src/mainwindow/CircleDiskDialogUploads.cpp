// CircleDiskDialog: the transfers the cloud-disk page starts (files and folders uploaded into
// the folder shown, the items its commands download) and what the end of a transfer of the
// session's queue brings (a file downloaded for opening is opened or previewed).
#include "CircleDiskDialog.h"

#include "CloudDiskPageIds.h"
#include "ActionResultTip.h"
#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "CircleResourceListModel.h"
#include "DesktopOpener.h"
#include "DirsAndFilesTransferDown.h"
#include "FileChooser.h"
#include "FilePreviewDialog.h"
#include "FileSystemHelpers.h"
#include "FileTransferTaskQueue.h"
#include "FolderChooser.h"
#include "FolderTransfers.h"
#include "ItemRights.h"
#include "OthersSharedResourceListModel.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_CloudDiskWidget.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kOwnDiskCircleId = QStringLiteral("-1");

// The preview kinds of FilePreviewDialog.
constexpr int kOwnDiskPreview = 0;
constexpr int kCirclePreview = 1;
constexpr int kSharePreview = 2;

// How long finished uploads are gathered into one listing of the folder shown.
constexpr int kUploadReloadGatherMs = 1000;

// The operation of a local-edit row whose file the new-file command made and uploaded.
constexpr int kNewFileUploaded = 2;

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Up to the last "/": the form the local-edit tables keep a file's folder in.
QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// Pictures whose list thumbnail an upload makes stale.
bool isThumbnailedPicture(const QString &path)
{
    const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1);
    return QStringLiteral("jpg/png/bmp/ioc/jpeg/gif").split(QLatin1Char('/')).contains(extension, Qt::CaseInsensitive);
}

} // namespace

FileTransferTaskQueue *CircleDiskDialog::sessionQueue()
{
    return UserManager::sharedInstance()->transferTaskQueue();
}

void CircleDiskDialog::initTransferStarts()
{
    // A login makes a new queue (a relocation of the sync folder signs out and in again).
    connect(UserManager::sharedInstance(), &UserManager::userDidFinishLogin, this,
            &CircleDiskDialog::connectTransferQueue);
    connectTransferQueue();
    connect(_ui->_upload_cloud_btn, &QPushButton::clicked, this, &CircleDiskDialog::uploadFile);
}

void CircleDiskDialog::connectTransferQueue()
{
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue)
        return;
    connect(queue, &FileTransferTaskQueue::uploadFinish, this, &CircleDiskDialog::fileUploadFinished,
            Qt::UniqueConnection);
    connect(queue, &FileTransferTaskQueue::stateChanged, this, &CircleDiskDialog::openFileDownloaded,
            Qt::UniqueConnection);
    connectFolderTransfers();
    followChatUploadSender();
}

void CircleDiskDialog::connectFolderTransfers()
{
    // The login's folder transfers run on when the window closes; the window only shows them.
    FolderTransfers *folders = FolderTransfers::ofSession("showing folder transfers");
    _folderDownloader = folders ? folders->downloader() : nullptr;
    if (!folders)
        return;
    connect(folders, &FolderTransfers::uploadAllInTransferQueue, this, &CircleDiskDialog::dirUpAllInTransferQueue,
            Qt::UniqueConnection);
    connect(folders, &FolderTransfers::uploadFailed, this, &CircleDiskDialog::dirUpAnyFailed, Qt::UniqueConnection);
    connect(_folderDownloader, &DirsAndFilesTransferDown::allInTransferQueue, this,
            &CircleDiskDialog::allInTransferQueue, Qt::UniqueConnection);
    connect(_folderDownloader, &DirsAndFilesTransferDown::anyFailed, this, &CircleDiskDialog::anyFailed,
            Qt::UniqueConnection);
    connect(_folderDownloader, &DirsAndFilesTransferDown::createDirFinished, this,
            &CircleDiskDialog::createDirFinished, Qt::UniqueConnection);
}

QString CircleDiskDialog::shownFolderId() const
{
    if (_folderIdPath.isEmpty() || _folderIdPath.last() == kRootFolderId)
        return QString();
    return _folderIdPath.last();
}

void CircleDiskDialog::uploadFile()
{
    chooseAndUploadFile(true);
}

void CircleDiskDialog::updateFile()
{
    chooseAndUploadFile(false);
}

void CircleDiskDialog::chooseAndUploadFile(bool commonUpload)
{
    const QPointer<CircleDiskDialog> alive(this);
    const QString path = browseForFile(QStringLiteral("选择上传文件: "), this);
    if (!alive || path.isEmpty() || QFileInfo(path).isDir())
        return;
    queueUploadToShownFolder(path, commonUpload);
}

void CircleDiskDialog::queueUploadToShownFolder(const QString &path, bool commonUpload)
{
    if (_myDiskShown)
        _currentCircleId = kOwnDiskCircleId;
    queueUpload(path, commonUpload, shownFolderId(), _currentCircleId, _myDiskShown);
}

void CircleDiskDialog::queueUpload(const QString &path, bool commonUpload, const QString &parentId,
                                   const QString &circleId, bool myDisk)
{
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue) {
        qWarning().noquote() << "no transfer queue (signed out): not uploaded" << path;
        return;
    }
    // The queue refuses (and logs) a path that is no file and an empty circle id.
    queue->uploadFileToCircle(circleId, parentId, QDir::toNativeSeparators(path), commonUpload, myDisk, QString(),
                              QString(), QString(), QString(), false);
}

void CircleDiskDialog::uploadDirSlot()
{
    const QPointer<CircleDiskDialog> alive(this);
    const QString path = browseForFolder(QStringLiteral("选择上传文件夹: "), this, true);
    if (!alive || path.isEmpty())
        return;
    // The chooser hands back a typed name that does not exist yet: nothing to upload there.
    if (!QFileInfo(path).isDir()) {
        qWarning().noquote() << "not a folder, nothing uploaded:" << path;
        return;
    }
    if (_myDiskShown) {
        _currentCircleId = kOwnDiskCircleId;
    } else if (!_myShareShown && !_taShareShown && !mayUploadFoldersHere()) {
        _actionResultTip->showResult(QStringLiteral("您没有文件上传权限，请与管理员联系"));
        return;
    }
    startFolderUpload(path, shownFolderId(), _currentCircleId, 0, _myDiskShown, QString(), QString());
}

bool CircleDiskDialog::mayUploadFoldersHere()
{
    // At a circle's root no item stands for the folder: its rights came with the listing.
    if (shownFolderId().isEmpty())
        _lastSelectedPermissions = _resourceModel->parentPermissions();
    return gAppItemHasRight(_lastSelectedPermissions, QStringLiteral("folder_upload"));
}

void CircleDiskDialog::uploadDroppedUrls(const QList<QUrl> &urls, const QString &parentId, const QString &circleId,
                                         bool myDisk)
{
    const QString parent = parentId == kRootFolderId ? QString() : parentId;
    const QString circle = myDisk ? kOwnDiskCircleId : circleId;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty()) {
            qWarning() << "only local files are uploaded, not" << url;
            continue;
        }
        if (QFileInfo(path).isDir())
            startFolderUpload(path, parent, circle, 0, myDisk, QString(), QString());
        else
            queueUpload(path, true, parent, circle, myDisk);
    }
}

void CircleDiskDialog::startFolderUpload(const QString &path, const QString &parentId, const QString &circleId,
                                         int saveType, bool myDisk, const QString &sessionId, const QString &uid)
{
    FolderTransfers *folders = FolderTransfers::ofSession("a folder upload");
    if (!folders)
        return;
    showLoadingOverPage();
    // The folder-creation request names the own disk's top by its id, never by "-1" or "".
    const bool ownTop = myDisk && (parentId.isEmpty() || parentId == kRootFolderId);
    const QString parent = ownTop ? UserManager::sharedInstance()->syncDiskId() : parentId;
    // A folder sent into a chat (uid) is named apart from the folders at the top.
    if (uid.isEmpty())
        folders->uploadFolder(QDir::toNativeSeparators(path), parent, circleId, saveType, myDisk, sessionId, uid);
    else
        folders->uploadFolderToChat(QDir::toNativeSeparators(path), parent, circleId, saveType, myDisk, sessionId, uid);
}

void CircleDiskDialog::fileUploadFinished(const FileTransferTask &task)
{
    // An edited file that has gone up ends the watch of its folder.
    if (!UserDatabase().removeFileEditDir(folderOf(QDir::fromNativeSeparators(task.path))))
        qWarning().noquote() << "the local-edit watch of the folder of" << task.path << "could not be ended";
    if (!_uploadReloadTimer) {
        _uploadReloadTimer = new QTimer(this);
        _uploadReloadTimer->setSingleShot(true);
        _uploadReloadTimer->setInterval(kUploadReloadGatherMs);
        connect(_uploadReloadTimer, &QTimer::timeout, this, &CircleDiskDialog::reloadAfterUploads);
    }
    // Started by the first of a run only: the uploads ending meanwhile are in its listing.
    if (!_uploadReloadTimer->isActive())
        _uploadReloadTimer->start();
}

void CircleDiskDialog::reloadAfterUploads()
{
    // A listing under way may have been answered before the last of these uploads ended; it
    // is not asked again while it runs, so the gathered one waits for it.
    if (_resourceModel->isLoading()) {
        _uploadReloadTimer->start();
        return;
    }
    reloadResourceModel();
}

int CircleDiskDialog::previewKindShown() const
{
    if (_myShareShown || _taShareShown)
        return kSharePreview;
    return _myDiskShown ? kOwnDiskPreview : kCirclePreview;
}

void CircleDiskDialog::downloadSelectedItem(const tag_SELECTEDITEM &item)
{
    const bool downloadOnly = _downloadRids.contains(item.id);
    // The item knows its disk: a flight may end after the user has moved on to another.
    const QString circleId = item.circleId.isEmpty() ? _currentCircleId : item.circleId;
    const bool ownDisk = circleId == kOwnDiskCircleId;
    if (!_folderDownloader) {
        qWarning().noquote() << "no downloads (signed out):" << item.name << "is not downloaded";
        forgetDownload(item.id);
        return;
    }
    // The local-edit folder, where items without a folder of their own go, is made on first use.
    if (!item.localDir.isEmpty() && !QDir().mkpath(item.localDir))
        qWarning().noquote() << "the download folder could not be made:" << item.localDir;
    bool queued = false;
    if (item.isDir) {
        if (!item.sharerId.isEmpty() || _taShareShown) {
            // A shared folder is listed under its sharer: the item's own, else the one shown.
            const QString sharer = !item.sharerId.isEmpty() ? item.sharerId
                : _othersSharedModel                  ? _othersSharedModel->sharerId()
                                                      : QString();
            if (sharer.isEmpty())
                qWarning().noquote() << "no sharer known for the shared folder, not downloaded:" << item.name;
            else
                queued = _folderDownloader->downloadDirFromOtherShared(item.id, sharer, item.localDir, downloadOnly);
        } else if (ownDisk) {
            queued = _folderDownloader->downloadDirFromCloudDisk(item.id, gAppCurrentUserId(), item.localDir,
                                                                 downloadOnly, QString());
        } else {
            queued = _folderDownloader->downloadDirFromCircle(item.id, QStringLiteral("-1"), circleId, item.localDir,
                                                              downloadOnly, QString());
        }
        // The folder's files come with ids of their own: no end of a download names the folder.
        forgetDownload(item.id);
    } else {
        const bool ownDiskTarget = ownDisk || _myShareShown || _taShareShown || !item.sharerId.isEmpty();
        queued = _folderDownloader->downloadFileFromCircle(item.id, circleId, item.name, item.size, item.localDir,
                                                           downloadOnly, ownDiskTarget, int(item.version), QString(),
                                                           QString());
        if (queued) {
            _openedRids.append(item.id);
            _startedDownloads.insert(item.id, StartedDownload{item, previewKindShown()});
        } else {
            forgetDownload(item.id);
        }
    }
    if (queued)
        _folderDownloader->startNext();
}

void CircleDiskDialog::createDirFinished(const QString &text)
{
    hideLoadingOverPage();
    if (!text.isEmpty())
        BaseMessageBox::critical(text, this);
}

void CircleDiskDialog::openFileDownloaded(const FileTransferTask &task)
{
    if (task.type == FileTransferTask::Upload)
        uploadStateChanged(task);
    else
        downloadStateChanged(task);
}

void CircleDiskDialog::uploadStateChanged(const FileTransferTask &task)
{
    // Uploads from a chat are sent into their chat when they end.
    if (chatUploadStateChanged(task))
        return;
    if (task.state == FileTransferTask::Failed) {
        _actionResultTip->showResult(QStringLiteral("上传\"%1\"失败").arg(fileNameOf(QDir::fromNativeSeparators(task.path))));
        return;
    }
    if (task.state != FileTransferTask::Done)
        return;
    if (task.sessionid == QLatin1String("1")) {
        // A file the new-file command made: from now on an ordinary edited file. The desktop
        // has no edit verb apart from opening.
        if (!UserDatabase().updateFileOperation(task.path, kNewFileUploaded))
            qWarning().noquote() << "the new file's local-edit row was not updated:" << task.path;
        openWhenIdle(task.path, false);
        return;
    }
    if (isThumbnailedPicture(task.path))
        _resourceModel->removeThumbnail(task.rid);
}

void CircleDiskDialog::downloadStateChanged(const FileTransferTask &task)
{
    if (task.state != FileTransferTask::Paused && !FileTransferTask::isFinishedState(task.state))
        return;
    // A picture the chat page waits for is the chat page's.
    if (chatPreviewDownloadChanged(task))
        return;
    const QString id = task.rid;
    // Each download is handled at its first end; a resumed one ends as a plain download.
    if (!_openedRids.contains(id))
        return;
    // Only downloadSelectedItem marks ids, and it keeps their items; the preview command's
    // item stands in should one be missing.
    const StartedDownload started =
        _startedDownloads.value(id, StartedDownload{_openAfterDownload, previewKindShown()});
    const bool preview = id == _imagePreviewRid;
    const bool chooseProgram = id == _openWithRid;
    const bool downloadOnly = _downloadRids.contains(id);
    forgetDownload(id);

    if (task.state != FileTransferTask::Done) {
        _actionResultTip->showResult(QStringLiteral("下载\"%1\"失败").arg(fileNameOf(QDir::fromNativeSeparators(task.path))));
        return;
    }
    if (preview) {
        showDownloadedPreview(started, task.path);
        return;
    }
    if (downloadOnly)
        return;
    recordOpenedDownload(task, started.item);
    openWhenIdle(task.path, chooseProgram);
}

void CircleDiskDialog::forgetDownload(const QString &id)
{
    _openedRids.removeAll(id);
    _downloadRids.removeAll(id);
    _startedDownloads.remove(id);
    for (QString *marker : {&_editRid, &_openWithRid, &_imagePreviewRid}) {
        if (*marker == id)
            marker->clear();
    }
}

void CircleDiskDialog::showDownloadedPreview(const StartedDownload &started, const QString &path)
{
    replacePreview(started.item, started.previewKind, false);
    _previewDialog->setPreviewPath(path);
}

void CircleDiskDialog::recordOpenedDownload(FileTransferTask task, const tag_SELECTEDITEM &item)
{
    // The folder and disk the file was opened from: the user may be elsewhere by now.
    if (item.id == task.rid) {
        task.prid = item.folderId == kRootFolderId ? QString() : item.folderId;
        task.cid = item.circleId;
    }
    task.file_checksum = QString::fromLatin1(gAppFileChecksum(task.path));
    task.modified = quint32(QFileInfo(task.path).lastModified().toSecsSinceEpoch());
    if (!UserDatabase().insertFileEditLog(task))
        qWarning().noquote() << "the opened file's local-edit row was not written:" << task.path;
}

void CircleDiskDialog::openWhenIdle(const QString &path, bool chooseProgram)
{
    // Opening may ask first (a box with a loop of its own): not inside the queue's signal.
    QMetaObject::invokeMethod(
        this,
        [this, path, chooseProgram] {
            if (chooseProgram)
                DesktopOpener::openWith(path, this);
            else
                DesktopOpener::openOrChoose(path, this);
        },
        Qt::QueuedConnection);
}
