#pragma once

#include "BaseError.h"

#include <QObject>
#include <QSet>
#include <QString>

class DirsAndFilesTransferDown;
class FileTransferTaskQueue;

// The login's folder uploads and downloads. A folder transfer first makes the tree on the
// server and hashes the files (DirTransferUp) or lists the tree and makes it locally
// (DirsAndFilesTransferDown) before its files reach the transfer queue; it belongs to the
// session, not to the window that started it, so it goes on when that window closes. Made by
// the session with its transfer queue and dropped before it at the logout; windows start the
// transfers here and listen to the signals to show them. GUI thread.
class FolderTransfers : public QObject
{
    Q_OBJECT
public:
    explicit FolderTransfers(QObject *parent = nullptr);
    ~FolderTransfers() override;

    // The signed-in session's, or null (logged with the action that cannot start).
    static FolderTransfers *ofSession(const char *action);

    // Uploads a local folder with everything in it into the own disk (myDisk) or a circle disk;
    // the arguments are those of DirTransferUp::upload. Ends in uploadAllInTransferQueue or
    // uploadFailed.
    void uploadFolder(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                      int saveType, bool myDisk, const QString &sessionId, const QString &uid);
    // The same for a folder sent into a chat (uid its chat) at the top of the own disk or of the
    // chat's circle: it never merges into a folder there. It is named from the top's listing
    // first, its own name where free, else "资料 (1)", and that name is claimed with a new empty
    // folder the server makes only where the name is free (TopFolderClaim); where an item of
    // the name came meanwhile, the next free name is named and claimed. The tree then goes into
    // the folder claimed. Nothing is sent when the top cannot be listed (uploadFailed says so).
    // A user who may upload folders there but not make one is sent under the name just listed.
    void uploadFolderToChat(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                            int saveType, bool myDisk, const QString &sessionId, const QString &uid);

    // The coordinator of the windows' item downloads (folders and single files): its signals
    // tell how each chain ends.
    DirsAndFilesTransferDown *downloader() const { return _downloader; }

signals:
    // A folder upload's files are all in the transfer queue (count of them), or its tree could
    // not be made.
    void uploadAllInTransferQueue(int count);
    void uploadFailed(const HTTPErrorSP &error);

private:
    // What one folder upload was started with.
    struct Upload
    {
        QString localPath;
        QString remoteParentId;
        QString circleId;
        int saveType = 0;
        bool myDisk = false;
        QString sessionId;
        QString uid;
    };

    // nameAtTarget and claimedId empty: the tree goes under the folder's own name.
    void startUpload(const Upload &upload, const QString &nameAtTarget, const QString &claimedId);
    // Claims the name a chat's folder was given at the top; holder holds it in the queue
    // meanwhile, refused are names the server showed taken to it, rounds counts them.
    void claim(const Upload &upload, const QString &holder, const QSet<QString> &refused, int rounds,
               const QString &name);
    // The claim of name was refused: a listing made now tells whether the name was taken.
    void claimRefused(const Upload &upload, const QString &holder, QSet<QString> refused, int rounds,
                      const QString &name, const HTTPErrorSP &error);
    static FileTransferTaskQueue *sessionQueue();
    static QString ownNameOf(const Upload &upload);

    DirsAndFilesTransferDown *_downloader; // child
};
