#pragma once

#include "BaseError.h"
#include "FileTransferTask.h"

#include <QList>
#include <QObject>
#include <QPointer>

class DirTransferDown;

// The coordinator callers use for downloads: queue any number of folders and single files,
// then call startNext once. The folders' trees are fetched one after another (each by a
// DirTransferDown), and all their file tasks and the single files go to the session's
// transfer queue together at the end of the chain. A coordinator may serve many chains;
// each hands over only its own tasks. GUI thread.
class DirsAndFilesTransferDown : public QObject
{
    Q_OBJECT
public:
    explicit DirsAndFilesTransferDown(bool reportFailures, QObject *parent = nullptr);
    ~DirsAndFilesTransferDown() override;

    // Each returns false (logged) when an argument is unusable; nothing is queued then.
    bool downloadDirFromCircle(const QString &rid, const QString &userId, const QString &circleId,
                               const QString &localFolder, bool isCommonDownload, const QString &sessionId);
    bool downloadDirFromOtherShared(const QString &rid, const QString &userId, const QString &localFolder,
                                    bool isCommonDownload);
    bool downloadDirFromCloudDisk(const QString &rid, const QString &userId, const QString &localFolder,
                                  bool isCommonDownload, const QString &sessionId);
    // ownDiskTarget: target 3 instead of 2.
    bool downloadFileFromCircle(const QString &rid, const QString &circleId, const QString &fileName, qint64 size,
                                const QString &localFolder, bool isCommonDownload, bool ownDiskTarget, int revision,
                                const QString &sessionId, const QString &uid);
    bool downloadFileFromOtherShared(const QString &rid, const QString &fileName, qint64 size,
                                     const QString &localFolder, bool isCommonDownload);
    bool startNext();
    // Ends the chains of this coordinator quietly: the folders not yet fetched are dropped, the
    // one being fetched is cancelled and never reports, and the tasks collected but not yet
    // handed to the transfer queue are forgotten. Tasks the queue took already are the
    // queue's (FileTransferTaskQueue::cancelTasks). Nothing is emitted; the coordinator may be
    // used again.
    void stop();

signals:
    // The collected tasks went to the transfer queue; count is how many files it took.
    void allInTransferQueue(int count);
    void anyFailed(const HTTPErrorSP &error);
    void createDirFinished(const QString &text);

protected slots:
    void filesInDir(const FileTransferTaskList &tasks);
    void getFilesInDirFailed(const HTTPErrorSP &error);
    void createDirFinishedSlot(const QString &text);

private:
    void queueFolder(DirTransferDown *folder);
    bool addFileTask(FileTransferTask task, const QString &fileName, const QString &localFolder,
                     const char *operation);
    void handOver();
    void dropPendingFolders();
    void endCurrentFolder();

    bool _reportFailures;
    FileTransferTaskList _collectedTasks;
    QList<DirTransferDown *> _pendingFolders; // owned until started
    // A started folder download deletes itself; the pointer clears when it does.
    QPointer<DirTransferDown> _currentFolder;
};
