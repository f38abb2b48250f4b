#pragma once

#include "FSNode.h"
#include "FileTransferQueue.h"
#include "SyncOutcomeWriter.h"

#include <deque>
#include <functional>
#include <memory>

class DbTransaction;
class SettledChecksum;
class UserDatabase;

// The file transfers of one step of a sync run: uploads of new and changed local files
// (syncUp) or downloads of what the folder lacks (syncDown). Transfers left in the
// pending-sync table by an earlier run resume from their row. An upload is hashed here, from
// a file that has settled (one still being written waits for a later run); the snapshot takes
// the new version only from the server's answer that the file is complete. When a transfer
// ends, its outcome goes into the snapshot, the pending-sync and unsynced tables and the sync
// log. A download that failed keeps its row (staging file, verified blocks) for the next
// attempt; its staging file goes when the download ends for good (done, cancelled, the file
// gone on the server, or started over for a new version). A file gone on the server is no
// failure: nothing is logged for it, and its snapshot row waits for the server's delete.
// Nothing starts before the whole list is queued and its progress rows are written (in one
// transaction); then the transfers start at once. The progress and outcomes of transfers are
// gathered for a few milliseconds
// and written in one transaction, in the order they came, by a writer on its own thread
// (SyncOutcomeWriter); all are written before finished() and before the syncer goes. The
// views hear of them (updateData, updateSyncLog) once the commit is there. GUI thread.
//
// A verified download gives its transfer slot to the next file while the server acknowledges
// it; it is moved into place only with that acknowledgement.
class FileSyncer : public FileTransferQueue
{
    Q_OBJECT
public:
    explicit FileSyncer(QObject *parent = nullptr);
    ~FileSyncer() override;

    // The items are keyed by item path. May be called again while the syncer runs, with
    // other items: they join the transfers it holds (their rows written before they start).
    bool syncUp(FSNodeMap items);
    // The transfers it holds: those not ended (made or not yet), and those ended whose rows
    // are not written yet.
    int heldCount() const { return loaderCount() + endsUnwritten(); }
    // A download cut short earlier continues from the blocks verified in its staging file
    // while the server's version is the same; otherwise it starts over in a new one.
    bool syncDown(FSNodeMap items);
    // The files to fetch a page at a time, keyed by item path (an empty page ends them): a
    // list of tens of thousands of files is never held whole. Pages must not repeat a path.
    // Returns how many downloads it queued (also when the sync was paused meanwhile).
    using DownloadPages = std::function<FSNodeMap()>;
    int syncDown(const DownloadPages &nextPage);

    // At start-up, before any sync transfer runs: removes the download staging files of the
    // sync folder that no progress row names. (Each download step does the same first.)
    static void removeAbandonedStagingFiles(const QString &syncDir);
    // The record a download of a known file reports into: the snapshot's row of the file,
    // with the staging file, version, size and checksum its progress row names.
    static FSNode downloadRecordOf(const FSNode &progressRow, FSNode snapshot);

signals:
    void remain(int count);
    void stateChanged(const FSNode &node);
    void updateData();
    void updateSyncLog();
    // Failure rows of the log the database refuses to take for now (a full disk), for the
    // page to show until they are written; then the same rows as written.
    void syncLogFailuresHeld(const QList<FileSyncLog> &failures);
    void syncLogFailuresWritten(const QList<FileSyncLog> &failures);

private slots:
    void fileDidRemoteCreated(FileTransferSP loader) override;
    // Hands what is gathered to the writer.
    void postOutcomes();
    // Hands what is gathered to the writer and waits until all is written.
    void writeOutcomes();
    // Counts and tells what the writer's commits changed.
    void takeWritten();
    void storeSyncProgress(FileTransferSP loader, QString blockList, qint64 confirmed);

protected:
    void handleSuccessLoader(const FileTransferSP &loader) override;
    void handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &error) override;
    void handleCancelledLoader(const FileTransferSP &loader) override;
    void handleLoaderProgress(const FileTransferSP &loader, qint64 total, qint64 transferred,
                              int seconds) override;
    int unmadeCount() const override;
    FileTransfer *makeNextTransfer() override;

private:
    // An upload queued but not made yet: its record (the progress row as written) and what
    // else makes it. Uploads come a batch at a time, so these are few.
    struct WaitingUpload
    {
        FSNode record;
        qint64 confirmed = 0;
        // The server id asked for ("-1": a new file), the folder, the private copy of a file
        // in use (empty when none), the version the server is to get.
        QString rid;
        QString folderId;
        QString copyPath;
        int version = 0;
        // What an earlier attempt sent, when the file changed since (FileTransferUp::_earlierChecksum).
        QString earlierChecksum;
        qint64 earlierSize = -1;
    };
    // A transfer queued but not made yet. A download is only its item path: its progress
    // row, written before any transfer starts, makes it when a slot takes it (tens of
    // thousands may wait; a transfer object or a record each would cost many times more).
    struct WaitingTransfer
    {
        QString itemPath;
        // A download that continues a row an earlier attempt left: its record is that row
        // (otherwise the snapshot's row of the file).
        bool resumed = false;
        std::unique_ptr<WaitingUpload> upload;
    };
    // A progress row of a transfer being queued; pending: the row came from the table.
    struct QueuedRow
    {
        FSNode row;
        bool pending = false;
    };

    static void removeStagingFilesNoRowNames(const QString &cacheDir, UserDatabase &database);
    // goneHere: an upload whose local file is no longer at its place (isGoneUpload).
    void recordOutcome(const FileTransferSP &loader, const HTTPErrorSP &error, bool cancelled, bool goneHere = false);
    // An upload whose file went from its place (deleted, or moved away) while it was sent: no
    // failure of the transfer, as the walk takes the delete or the move.
    static bool isGoneUpload(const FileTransferSP &loader);
    // Ends not yet written, gathered here or in the writer's hands.
    int endsUnwritten() const;
    void queueWrite(SyncOutcomeWriter::Outcome outcome);
    // The transfer's progress rows are written in this syncer's batched commits.
    void takeSyncRows(FileTransfer *loader);
    // False when the sync was paused before every item was queued.
    bool queueUploads(FSNodeMap items);
    int syncDownPages(const DownloadPages &nextPage);
    // Writes each download's progress row as it queues it (the caller's transaction); false
    // when the sync was paused before every item was queued.
    bool queueDownloads(const DownloadPages &nextPage, int &queued);
    // Adds the download of row's file into row's staging file, confirmed bytes already in it
    // (resumed: row is the progress row an earlier attempt left).
    void queueDownload(FSNode row, qint64 confirmed, bool resumed);
    void writeQueuedRows();
    void writeQueuedRow(const FSNode &row, bool pending);
    // A queued transfer is made at once while the free slots can take it and none waits
    // unmade; otherwise it waits as a record, after the others.
    bool makesAtOnce() const;
    FileTransfer *makeUpload(WaitingUpload &waiting);
    FileTransfer *makeDownload(FSNode record, qint64 confirmed);
    // From the download's progress row; null when the row is gone (the download was ended).
    FileTransfer *makeWaitingDownload(const WaitingTransfer &waiting);
    // One commit for several writes on the syncer's connection (nested in one open there).
    DbTransaction transaction(const char *method) const;
    bool queueUpload(FSNode row, const FSNode &item, bool pendingRow);
    // A resumed upload whose file changed since an earlier attempt asked the server to take
    // it: that content may be on the server as the version this one makes, its completion
    // unheard (a pause while it was out).
    void takeEarlierAttempt(const FSNode &item, const QString &checksum, WaitingUpload &waiting) const;
    bool privateCopyOf(const QString &localPath, const SettledChecksum &hashed, QString &copyPath) const;
    static void releaseRecord(const FileTransferSP &loader);
    static bool isSyncPaused();

    std::unique_ptr<UserDatabase> _database;
    QList<QueuedRow> _queuedRows;
    // Waiting after the made transfers, in the order queued.
    std::deque<WaitingTransfer> _waiting;
    // Ended transfers and server ids not handed to the writer yet (one hand-over is posted
    // for them), in the order they came.
    QList<SyncOutcomeWriter::Outcome> _outcomes;
    // The transfers that ended in a batch of outcomes, kept until it is written (a finished
    // download's staging file goes with its transfer), and their rows as they ended, for the
    // views once the batch is written.
    struct EndedTransfers
    {
        QList<FileTransferSP> loaders;
        QList<FSNode> records;
    };
    // Of the outcomes gathered here, then of each batch in the writer's hands, oldest first.
    EndedTransfers _endedHere;
    std::deque<EndedTransfers> _endedInWriting;
    // Ends written since the heap's free pages were last given back.
    int _endsSinceHeapRelease = 0;
    // Made with the first outcome; stopped in the destructor, once everything handed to it is
    // written.
    std::unique_ptr<SyncOutcomeWriter> _writer;
};
