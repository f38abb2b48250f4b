#pragma once

#include "BaseRestClient.h"
#include "FileTransferTask.h"

#include <QMap>
#include <QPointer>
#include <QStringList>

class FileTransferTaskQueue;
class Md5GenerateThread;

// Uploads a local folder with everything in it to the own disk or a circle disk: one
// request creates the whole folder tree on the server, then every file becomes an upload
// task of the user's transfer queue: one worker thread takes the checksums one file after
// another, and each file is handed to the queue as soon as its checksum is known, so that
// the first files travel while the later ones are still read.
// One object per folder upload; GUI thread.
class DirTransferUp : public BaseRestClient
{
    Q_OBJECT
public:
    explicit DirTransferUp(QObject *parent = nullptr);
    ~DirTransferUp() override;

    // kind: 2 circle disk, 3 own disk.
    void upload(const QString &localPath, const QString &remoteParentId, const QString &circleId, int saveType,
                int kind, const QString &sessionId, const QString &uid);
    void uploadToCircleDisk(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                            int saveType, const QString &sessionId, const QString &uid);
    void uploadToMyDisk(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                        int saveType, const QString &sessionId, const QString &uid);
    // The name the chosen folder gets at the target where it is not its own (a folder sent into
    // a chat, named apart from the folder it would merge into), and the id of the empty folder
    // of that name made for it there (TopFolderClaim; empty when none was): the tree goes into
    // that folder, or nothing is sent. Set before an upload starts.
    void setRootAtTarget(const QString &name, const QString &claimedId)
    {
        _rootNameAtTarget = name;
        _claimedRootId = claimedId;
    }

signals:
    // Every file was handed to the transfer queue; count is how many it took.
    void allInTransferQueue(int count);
    void anyFailed(HTTPErrorSP error);
    // The checksum of one more file was taken (taken of total), just before its hand-over.
    void checksumTaken(int taken, int total);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void checksumSlot(const FileTransferTask &task);

private:
    void scanFolder(const QString &folder);
    QVariantMap folderCreationBody(const QString &remoteParentId) const;
    void buildTasks(const QVariantList &createdFolders);
    // The server put the chosen folder somewhere else than into the folder claimed for it.
    bool missedClaimedRoot(const QVariantList &createdFolders) const;
    void appendFileTasks(const QString &folder, const QString &remoteId, const QString &groupTag);
    void startChecksums();
    void stopChecksums();
    // The session's queue; null (and the run ended) after a logout.
    FileTransferTaskQueue *sessionQueue();

    QStringList _folders;
    QMap<QString, QStringList> _files;
    FileTransferTaskList _tasks;
    int _saveType = 0;
    int _target = 0;
    QString _circleId;
    QString _uid;
    QString _sessionId;
    // The chosen folder's name at the target: its own, or the one set apart from it.
    QString _rootName;
    QString _rootNameAtTarget;
    QString _claimedRootId;
    // How many checksums came back and how many of those files the queue took: each file
    // is tried once, so a file that cannot be read fails on its own in the queue.
    int _checksumsTaken = 0;
    int _handedOver = 0;
    // The worker taking the checksums; it deletes itself when done.
    QPointer<Md5GenerateThread> _checksums;
};
