#pragma once

#include "FileTransferQueue.h"
#include "FileTransferTask.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThread;
class StagingFilePlacement;
class UserDatabase;

// The user's upload and download queue, one per login: every transfer started by hand is a
// row of file_transfer_task, runs as a task-bound transfer under the queue's limit, and
// every change of it is announced by stateChanged carrying the whole record. The task id
// is the handle for pause, resume, cancel and the loader queries. The rows of new tasks, the
// transfers' progress and their outcomes are gathered and written in one transaction a few
// milliseconds later (new rows, and what ends while no other transfer runs or waits, at the
// next pass of the event loop); an outcome is announced (uploadFinish, downloadFinish and its
// stateChanged) only once its row is committed. A commit that fails (a busy or full database)
// announces nothing: what it held is written again a moment later.
//
// A verified download is placed in three steps: what takes time (a copy onto another file
// system, the hash of a target that may hold the same content) is done on a worker thread;
// then its final path (its own, or a free name beside a taken one) is committed; then the file
// gets that name and its row says done, in one commit. A run killed between the last two
// finds the final path and the file placed there, and never places it a second time. A
// verified staging file that could not be placed stays, with its blocks, for the next attempt.
// A pause, resume or cancel by hand is written at once, after what was gathered before it.
// GUI thread only.
class FileTransferTaskQueue : public FileTransferQueue
{
    Q_OBJECT
public:
    // Rows left waiting or running by an earlier process become failed: nothing of theirs
    // runs any more, and they are resumed by hand.
    explicit FileTransferTaskQueue(bool autoStart);
    ~FileTransferTaskQueue() override;

    // The row appears at once (stateChanged) and is stored once its checksum is known.
    // ownDisk: circleId is "-1"; newVersion5 picks target 5 over 7 for an existing rid.
    bool uploadFileToCircle(const QString &circleId, const QString &folderId, const QString &path,
                            bool commonDownload, bool ownDisk, const QString &sessionId, const QString &uid,
                            const QString &rid, const QString &revision, bool newVersion5);
    // A file sent into a chat: a new file at the top of the own disk (circleId "-1") or of the
    // chat's circle, for the chat of sessionId (uid) and its batch tag (sessionid). It never
    // becomes a version of a file there: its name is chosen from the top's listing as its new
    // file's question goes out (FileTransferTaskUp), and where the name is taken the file is
    // stored under a free one ("a (1).txt"). A listing that fails sends nothing: the row fails
    // and says so. The row appears at once.
    bool uploadFileToChat(const QString &circleId, const QString &path, const QString &tag,
                          const QString &sessionId);
    // The name a new file or folder sent into a chat is stored under at the top of the own disk
    // (circleId "-1") or of the chat's circle, from the top's listing made now: ownName where no
    // item there has it (in any letter case), it is not among refused (lower case: names the
    // server showed taken to this upload) and no other chat upload of this queue holds it, else
    // a free one ("a (1).txt"). The name is held for holder (a task id, or any id a folder upload
    // takes), which gives up the one it held before. named gets it once, later: empty when the
    // top could not be listed; never once the queue is gone.
    void nameAtChatTop(const QString &circleId, const QString &ownName, const QString &holder,
                       const QSet<QString> &refused, const std::function<void(const QString &name)> &named);
    bool downloadFileFromCircle(const QString &rid, const QString &circleId, const QString &fileName,
                                qint64 fileSize, const QString &folder, bool commonDownload, bool ownDisk,
                                int revision);
    bool downloadFileFromSyncDisk(const QString &rid, const QString &fileName, qint64 fileSize,
                                  const QString &revision, const QString &folder);

    bool addTask(const FileTransferTask &task);
    // Stores and adds the tasks; returns how many of them are files. An upload without a
    // checksum (its file could not be read) fails on its own and is not stored.
    int addTasks(const FileTransferTaskList &tasks);
    bool pauseTask(const FileTransferTask &task);
    bool resumeTask(const FileTransferTask &task);
    bool cancelTask(const FileTransferTask &task);
    // Cancels, as cancelTask does, every transfer the queue holds (waiting, running or paused)
    // whose task belongs; returns how many were cancelled. An upload whose checksum is still
    // being taken is not a transfer yet and is not seen.
    int cancelTasks(const std::function<bool(const FileTransferTask &task)> &belongs);
    bool hasLoader(const FileTransferTask &task) const;
    bool isLoaderRunning(const FileTransferTask &task) const;
    void removeLoader(const FileTransferTask &task);
    using FileTransferQueue::hasLoader;
    using FileTransferQueue::removeLoader;
    bool hasRunningLoaders() const { return !_runningLoaders.isEmpty(); }

    void emitShowTrayToolTip(const QString &text);

signals:
    void stateChanged(const FileTransferTask &task);
    void uploadFinish(const FileTransferTask &task);
    void downloadFinish(const FileTransferTask &task);
    void showTrayToolTip(const QString &text);

private slots:
    void fileDidCancelTransfer(FileTransferSP loader, bool dropOnly) override;
    void fileDidRemoteCreated(FileTransferSP loader) override;
    // A chat upload's name at its target was chosen: its row keeps it (final_path).
    void uploadNamedAtTarget(FileTransferSP loader);
    void checksumSlot(const FileTransferTask &task);
    void storeTaskProgress(FileTransferSP loader, QString blockList, qint64 confirmed);
    // Commits what is gathered, then announces the outcomes that waited for it.
    void writePending();
    // The same when the time to gather is up; placements wait for theirs (a while from the
    // first one) as long as other transfers are still to end.
    void writeOnTime();

protected:
    void handleSuccessLoader(const FileTransferSP &loader) override;
    void handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &error) override;
    void handleCancelledLoader(const FileTransferSP &loader) override;
    void handleLoaderProgress(const FileTransferSP &loader, qint64 total, qint64 transferred,
                              int seconds) override;

private:
    FileTransfer *newLoader(const FileTransferTask &task);
    // A new upload's task, or none (logged) for a path that is no file or an empty circle id.
    static std::optional<FileTransferTask> uploadTask(const QString &circleId, const QString &folderId,
                                                      const QString &path, bool commonDownload, bool ownDisk,
                                                      const QString &sessionId, const QString &uid,
                                                      const QString &rid, const QString &revision,
                                                      bool newVersion5);
    // A file sent into a chat: a new file at the top of a disk, with its chat and batch tag.
    static bool isChatUpload(const FileTransferTask &task);
    // The name of a chat upload at its target, from the names listed or refused there: its own,
    // or a free one; held for holder against the queue's other chat uploads.
    QString takeChatName(const QString &circleId, const QString &ownName, const QString &holder,
                         const QSet<QString> &lowerCaseNames);
    // The staging names a kill left beside downloads whose rows say done.
    void removeStagingNamesOfDoneTasks();
    // The user's cache folder, where downloads are staged; empty when it cannot be made.
    QString stagingFolder();
    // Where a download's blocks are staged in it; empty when it cannot be made.
    QString stagingPathOf(const QString &taskId);
    // A resumed download whose staging file went after its final path was committed: the file
    // there is never replaced. False when the free name chosen instead could not be stored.
    bool keepPlacedFileOf(FileTransferTask &task);
    void startChecksum(const FileTransferTask &task);
    void failWithoutChecksum(FileTransferTask task);
    using Placement = std::shared_ptr<StagingFilePlacement>;
    // Works out where a verified download goes, on a worker thread when that takes time.
    void preparePlacement(const FileTransferSP &loader, const FileTransferTask &record);
    // Records the final path for the next commit; the placement follows it.
    void placementPrepared(const FileTransferSP &loader, const Placement &placement);
    // The final paths of the prepared placements that wait for a commit to put them there.
    QSet<QString> namesAwaitingPlacement() const;
    // Puts a verified download in place and writes its row (and its group's when it fails);
    // inside writeGathered's second transaction. One whose name was taken at the last moment
    // is left as it was, to be prepared again.
    void finishDownload(FileTransferTask &record, const Placement &placement);
    void failGroupOf(const FileTransferTask &record);
    // The record the loader reports into; freed (and unlinked) when the loader ends.
    static FileTransferTask *recordOf(const FileTransferSP &loader);
    static void releaseRecord(const FileTransferSP &loader);
    static QString joinedBlocks(const FileTransferSP &loader);
    // Adds a new download (its task made by the caller, with its id and the folder's time) of
    // fileName into folder.
    bool downloadTask(FileTransferTask &task, const QString &folder, const QString &fileName);

    // DownloadInPlace: a verified download, moved into place at the commit, then announced
    // as DownloadFinish and StateChanged are.
    enum class Announcement { StateChanged, UploadFinish, DownloadFinish, DownloadInPlace };
    struct Announced
    {
        Announcement kind;
        FileTransferTask task;
        FileTransferSP loader;
        Placement placement;
    };
    struct PendingWrite
    {
        bool insert = false;
        FileTransferTask task;
    };
    // The row goes into the next commit; a new row's commit comes at the next pass of the
    // event loop, so tasks added in one go share it. Updates of one task gathered before a
    // commit write its latest record once.
    void queueInsert(const FileTransferTask &task);
    void queueUpdate(const FileTransferTask &task);
    // Emitted once every write gathered so far is committed (a DownloadInPlace with its loader).
    void announceAfterWrite(Announcement kind, const FileTransferTask &task, const FileTransferSP &loader = {},
                            const Placement &placement = {});
    // The next commit comes a few milliseconds after the first write gathered for it, or at
    // the next pass of the event loop once no transfer runs or waits. Placements gather
    // longer while other transfers are to end: each commit of them waits for the disk.
    void gatherWrite();
    // placementsToo: false leaves the placements gathered for a later commit.
    void writeGathered(bool announce, bool placementsToo = true);
    // The rows in one transaction; false (and nothing written) when its begin or commit failed.
    bool commitWrites(const QList<PendingWrite> &writes);
    // The verified downloads put in place and their rows written, in one transaction.
    bool commitPlacements(QList<Announced> &announcements);
    // A failed commit: what it held goes back in front of what was gathered since, and is
    // written again a moment later.
    void keepForRetry(const QList<PendingWrite> &writes, const QList<Announced> &announcements);
    void announce(const QList<Announced> &announcements);
    // The outcome of an ended transfer: its row, then uploadFinish or downloadFinish, then
    // stateChanged.
    void queueOutcome(const FileTransferTask &record, bool upload);

    std::unique_ptr<UserDatabase> _database;
    QList<PendingWrite> _pendingWrites;
    QHash<QString, int> _pendingUpdateAt;
    QList<Announced> _announcements;
    QTimer _writeTimer;
    // Since the first placement waiting for a commit.
    QElapsedTimer _placementsGathering;
    // The placements being prepared on worker threads, by task id.
    QHash<QString, std::pair<QThread *, Placement>> _preparing;
    // Names given to chat uploads by this queue ("circle id/lower-case name": the holder): an
    // upload whose file or folder is not made yet is not listed, and a second one must not take
    // its name.
    QHash<QString, QString> _chatUploadNames;
    // The real path of the cache folder last made, and the path it was made for.
    QString _stagingFolder;
    QString _stagingFolderWanted;
};
