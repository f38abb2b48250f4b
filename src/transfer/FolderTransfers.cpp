#include "FolderTransfers.h"

#include "DirTransferUp.h"
#include "DirsAndFilesTransferDown.h"
#include "SessionServices.h"

#include <QDebug>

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
    auto *uploader = new DirTransferUp(this);
    connect(uploader, &DirTransferUp::allInTransferQueue, this, &FolderTransfers::uploadAllInTransferQueue);
    connect(uploader, &DirTransferUp::anyFailed, this, &FolderTransfers::uploadFailed);
    // Its work is done once the queue has every file (a failed one deletes itself).
    connect(uploader, &DirTransferUp::allInTransferQueue, uploader, &QObject::deleteLater);
    if (myDisk)
        uploader->uploadToMyDisk(localPath, remoteParentId, circleId, saveType, sessionId, uid);
    else
        uploader->uploadToCircleDisk(localPath, remoteParentId, circleId, saveType, sessionId, uid);
}
