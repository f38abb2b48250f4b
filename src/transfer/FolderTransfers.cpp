#include "FolderTransfers.h"

#include "DirTransferUp.h"
#include "DirsAndFilesTransferDown.h"
#include "FileTransferTaskQueue.h"
#include "SessionServices.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

FolderTransfers::FolderTransfers(QObject *parent)
    : QObject(parent)
    , _downloader(new DirsAndFilesTransferDown(true, this))
{
}

// The uploads still under way are children: they stop with the session.
FolderTransfers::~FolderTransfers() = default;

FolderTransfers *FolderTransfers::ofSession(const char *action)
{
    SessionServices *services = SessionServices::installed();
    FolderTransfers *transfers = services ? services->folderTransfers() : nullptr;
    if (!transfers)
        qWarning() << "no folder transfers (signed out):" << action << "does not start";
    return transfers;
}

void FolderTransfers::uploadFolder(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                                   int saveType, bool myDisk, const QString &sessionId, const QString &uid)
{
    startUpload(localPath, remoteParentId, circleId, saveType, myDisk, sessionId, uid, QString());
}

void FolderTransfers::uploadFolderToChat(const QString &localPath, const QString &remoteParentId,
                                         const QString &circleId, int saveType, bool myDisk,
                                         const QString &sessionId, const QString &uid)
{
    const QString ownName = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(localPath))).fileName();
    SessionServices *services = SessionServices::installed();
    FileTransferTaskQueue *queue = services ? services->transferTaskQueue() : nullptr;
    if (!queue) {
        qWarning().noquote() << "no transfer queue (signed out): the folder is not sent" << localPath;
        emit uploadFailed(HTTPErrorSP());
        return;
    }
    const QPointer<FolderTransfers> alive(this);
    queue->nameAtChatTop(circleId, ownName, [=](const QString &name) {
        if (!alive)
            return;
        // Sent under its own name, it could merge into the user's folder of that name there.
        if (name.isEmpty()) {
            emit alive->uploadFailed(
                HTTPErrorSP::create(-1, QStringLiteral("无法读取目标文件夹，文件夹未发送：%1").arg(ownName)));
            return;
        }
        alive->startUpload(localPath, remoteParentId, circleId, saveType, myDisk, sessionId, uid, name);
    });
}

void FolderTransfers::startUpload(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                                  int saveType, bool myDisk, const QString &sessionId, const QString &uid,
                                  const QString &nameAtTarget)
{
    auto *uploader = new DirTransferUp(this);
    connect(uploader, &DirTransferUp::allInTransferQueue, this, &FolderTransfers::uploadAllInTransferQueue);
    connect(uploader, &DirTransferUp::anyFailed, this, &FolderTransfers::uploadFailed);
    // Its work is done once the queue has every file (a failed one deletes itself).
    connect(uploader, &DirTransferUp::allInTransferQueue, uploader, &QObject::deleteLater);
    uploader->setRootNameAtTarget(nameAtTarget);
    if (myDisk)
        uploader->uploadToMyDisk(localPath, remoteParentId, circleId, saveType, sessionId, uid);
    else
        uploader->uploadToCircleDisk(localPath, remoteParentId, circleId, saveType, sessionId, uid);
}
