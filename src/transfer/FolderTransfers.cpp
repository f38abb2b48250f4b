#include "FolderTransfers.h"

#include "DirTransferUp.h"
#include "DirsAndFilesTransferDown.h"
#include "FileTransferTaskQueue.h"
#include "SessionServices.h"
#include "TopFolderClaim.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// A name taken again and again at the same moment is no race any more: the folder is not sent.
const int kMostRenamings = 20;

} // namespace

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
    startUpload({localPath, remoteParentId, circleId, saveType, myDisk, sessionId, uid}, QString(), QString());
}

void FolderTransfers::uploadFolderToChat(const QString &localPath, const QString &remoteParentId,
                                         const QString &circleId, int saveType, bool myDisk,
                                         const QString &sessionId, const QString &uid)
{
    const Upload upload{localPath, remoteParentId, circleId, saveType, myDisk, sessionId, uid};
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue) {
        qWarning().noquote() << "no transfer queue (signed out): the folder is not sent" << localPath;
        emit uploadFailed(HTTPErrorSP());
        return;
    }
    // The folder's hold on its name in the queue, against the chat uploads of the same name.
    const QString holder = FileTransferTask::newTaskId();
    const QPointer<FolderTransfers> alive(this);
    queue->nameAtChatTop(circleId, ownNameOf(upload), holder, {}, [=](const QString &name) {
        if (!alive)
            return;
        // Sent under its own name, it could merge into the user's folder of that name there.
        if (name.isEmpty()) {
            emit alive->uploadFailed(
                HTTPErrorSP::create(-1, QStringLiteral("无法读取目标文件夹，文件夹未发送：%1").arg(ownNameOf(upload))));
            return;
        }
        alive->claim(upload, holder, {}, 0, name);
    });
}

FileTransferTaskQueue *FolderTransfers::sessionQueue()
{
    SessionServices *services = SessionServices::installed();
    return services ? services->transferTaskQueue() : nullptr;
}

QString FolderTransfers::ownNameOf(const Upload &upload)
{
    return QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(upload.localPath))).fileName();
}

void FolderTransfers::claim(const Upload &upload, const QString &holder, const QSet<QString> &refused, int rounds,
                            const QString &name)
{
    const QPointer<FolderTransfers> alive(this);
    auto *claim = new TopFolderClaim(
        [=](bool made, const QString &folderId, const HTTPErrorSP &error) {
            if (!alive)
                return;
            if (made)
                alive->startUpload(upload, name, folderId);
            else
                alive->claimRefused(upload, holder, refused, rounds, name, error);
        },
        this);
    claim->claim(upload.myDisk, upload.circleId, upload.remoteParentId, name);
}

void FolderTransfers::claimRefused(const Upload &upload, const QString &holder, QSet<QString> refused, int rounds,
                                   const QString &name, const HTTPErrorSP &error)
{
    FileTransferTaskQueue *queue = sessionQueue();
    if (!queue) {
        emit uploadFailed(error);
        return;
    }
    const QPointer<FolderTransfers> alive(this);
    queue->nameAtChatTop(upload.circleId, ownNameOf(upload), holder, refused, [=](const QString &now) mutable {
        if (!alive)
            return;
        if (now.isEmpty()) {
            emit alive->uploadFailed(error);
            return;
        }
        if (now.compare(name, Qt::CaseInsensitive) == 0) {
            // The name is still free: the refusal was not about it (a user who may upload
            // folders here but not make one). The tree's request makes the folder itself.
            qWarning().noquote() << "the chat's folder could not be claimed at the top:"
                                 << (error ? error->message() : QString()) << "; sent as" << name;
            alive->startUpload(upload, name, QString());
            return;
        }
        qWarning().noquote() << "the name" << name << "was taken at the top after it was listed: claimed as" << now;
        refused.insert(name.toLower());
        if (rounds + 1 > kMostRenamings) {
            emit alive->uploadFailed(HTTPErrorSP::create(
                -1, QStringLiteral("目标文件夹中的同名文件夹不断出现，文件夹未发送：%1").arg(ownNameOf(upload))));
            return;
        }
        alive->claim(upload, holder, refused, rounds + 1, now);
    });
}

void FolderTransfers::startUpload(const Upload &upload, const QString &nameAtTarget, const QString &claimedId)
{
    auto *uploader = new DirTransferUp(this);
    connect(uploader, &DirTransferUp::allInTransferQueue, this, &FolderTransfers::uploadAllInTransferQueue);
    connect(uploader, &DirTransferUp::anyFailed, this, &FolderTransfers::uploadFailed);
    // Its work is done once the queue has every file (a failed one deletes itself).
    connect(uploader, &DirTransferUp::allInTransferQueue, uploader, &QObject::deleteLater);
    uploader->setRootAtTarget(nameAtTarget, claimedId);
    if (upload.myDisk)
        uploader->uploadToMyDisk(upload.localPath, upload.remoteParentId, upload.circleId, upload.saveType,
                                 upload.sessionId, upload.uid);
    else
        uploader->uploadToCircleDisk(upload.localPath, upload.remoteParentId, upload.circleId, upload.saveType,
                                     upload.sessionId, upload.uid);
}
