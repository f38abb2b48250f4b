#pragma once

#include "BaseError.h"

#include <QObject>
#include <QString>

class DirsAndFilesTransferDown;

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
    // first, its own name where free, else "资料 (1)"; nothing is sent when the top cannot be
    // listed (uploadFailed says so).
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
    void startUpload(const QString &localPath, const QString &remoteParentId, const QString &circleId, int saveType,
                     bool myDisk, const QString &sessionId, const QString &uid, const QString &nameAtTarget);

    DirsAndFilesTransferDown *_downloader; // child
};
