#pragma once

#include "BaseRestClient.h"
#include "FileTransferTask.h"

#include <QMap>
#include <QStringList>

class FileTransferTaskQueue;

// Uploads a local folder with everything in it to the own disk or a circle disk: one
// request creates the whole folder tree on the server, then every file becomes an upload
// task of the user's transfer queue, its checksum taken one file after another first.
// One object per folder upload; GUI thread.
class DirTransferUp : public BaseRestClient
{
    Q_OBJECT
public:
    explicit DirTransferUp(QObject *parent = nullptr);

    // kind: 2 circle disk, 3 own disk.
    void upload(const QString &localPath, const QString &remoteParentId, const QString &circleId, int saveType,
                int kind, const QString &sessionId, const QString &uid);
    void uploadToCircleDisk(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                            int saveType, const QString &sessionId, const QString &uid);
    void uploadToMyDisk(const QString &localPath, const QString &remoteParentId, const QString &circleId,
                        int saveType, const QString &sessionId, const QString &uid);

signals:
    // Every file was handed to the transfer queue; count is how many it took.
    void allInTransferQueue(int count);
    void anyFailed(HTTPErrorSP error);
    // The checksum of one more file was taken (taken of total), before the hand-over.
    void checksumTaken(int taken, int total);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void generateChecksum();
    void checksumSlot(const FileTransferTask &task);

private:
    void scanFolder(const QString &folder);
    QVariantMap folderCreationBody(const QString &remoteParentId) const;
    void buildTasks(const QVariantList &createdFolders);
    void appendFileTasks(const QString &folder, const QString &remoteId, const QString &groupTag);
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
    QString _rootName;
    // The next task whose checksum is to be taken: each file is tried once, so a file that
    // cannot be read never starts the checksum thread again.
    int _nextChecksum = 0;
};
