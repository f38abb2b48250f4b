#pragma once

#include "FSNode.h"
#include "FileSyncLog.h"

#include <QList>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class PlacedFolders;
class QThread;
class UserDatabase;

// Writes what the sync's transfers leave behind on a thread of its own, with its own
// connection to the user's database: a transfer's end (the snapshot, pending-sync and unsynced
// rows, the sync log, the move of a download into place), the server id a new upload was
// given, and a transfer's progress. The syncer hands over batches of these as values taken
// from its transfers on the GUI thread; each batch is written in one transaction, in the
// order given, so the GUI thread neither runs the statements nor waits for their commit.
// A batch whose transaction the database refuses (a busy, full or read-only file) counts as
// not written: nothing of it is announced but the failures it would log (failuresHeld), and it
// stays first in line, written again with the next batch handed over (which joins it) or after
// a pause, whatever its outcomes did to files already.
// A verified download's progress row is marked done, with the MD5 it was verified against, in
// a commit of its own before the download is put in place: a process killed between the
// placement and the commit of its rows leaves that mark, and takeUpPlacedDownloads() ends
// such a download at the next start instead of the walk taking the file for a new one. The
// mark names the staging file relative to the sync folder, so it holds across a move of the
// folder. The downloads come with their bytes on the disk (FileTransferDown flushes them); the
// folders the batch placed files in are flushed, each once, before the commit of the rows that
// record them.
class SyncOutcomeWriter
{
public:
    struct Outcome
    {
        enum Kind { Ended, RemoteCreated, Progress };
        Kind kind = Ended;
        // The transfer's progress row id: rows of a transfer that ends done in the same batch
        // are left to its end's rows.
        QString transferId;
        bool upload = true;
        // Ended: the syncer's row with the state the transfer ended in. RemoteCreated: the row
        // with its server id.
        FSNode record;
        // The transfer as it ended (Ended).
        QString rid;
        int version = 0;
        qint64 confirmedBytes = 0;
        QString localPath;  // a download's staging file
        QString checksum;   // of what a download received
        QString blockList;  // verified blocks of a download, comma-separated (also Progress)
        bool uploadedAsNewFile = false; // the server no longer knew the file an upload changed
        qint64 confirmed = 0; // Progress: bytes the server or the staging file holds
        bool cancelled = false;
        bool failed = false; // the transfer ended with an error (its code may be 0)
        // A download the server answered it no longer holds the file of (FileTransferDown::isGoneOnServer).
        bool goneOnServer = false;
        // An upload that failed once its local file was no longer at its place (FileSyncer::isGoneUpload).
        bool goneHere = false;
        int errorCode = 0;
        QString errorMessage;
        qint64 errorSize = 0;
        int errorVersion = 0;
        QString errorDetail;
    };
    // What the batches written since the last take changed.
    struct Written
    {
        int batches = 0;
        bool dataChanged = false;
        bool logChanged = false;
        bool conflictsFound = false;
        // The failure rows of the outcomes the database refuses to take for now (a full disk),
        // as the last attempt logged them: the page shows them until a commit writes them.
        QList<FileSyncLog> failuresHeld;
        // Rows once held that a commit has now written.
        QList<FileSyncLog> failuresWritten;
    };

    // databasePath and syncDir are the session's, taken on the GUI thread. batchWritten is
    // called on the writer's thread after each commit.
    SyncOutcomeWriter(const QString &databasePath, const QString &syncDir, std::function<void()> batchWritten);
    // Writes every batch handed over, then stops. A batch the database still refuses then
    // is left unwritten (logged): the rows keep what they held before, which a restart resumes.
    ~SyncOutcomeWriter();
    SyncOutcomeWriter(const SyncOutcomeWriter &) = delete;
    SyncOutcomeWriter &operator=(const SyncOutcomeWriter &) = delete;

    void post(QList<Outcome> batch);
    // Returns once every batch handed over is committed, or once the database has refused
    // the one first in line (it is written later, and counted then).
    void waitUntilWritten();
    Written takeWritten();

    // Before a walk: ends the downloads whose progress rows are marked done, as their writer
    // would have (a file at the target that holds the verified content is taken as placed, one
    // that the snapshot records is replaced, any other content is a conflict), so the walk
    // finds them recorded. Any thread; nothing is made when no row is marked.
    static void takeUpPlacedDownloads(const QString &databasePath, const QString &syncDir);

    // A seam for tests: runs on the writer's thread right after a download took its name in
    // the sync folder (its local path), before the rows that record it are written.
    static void setAfterPlacing(std::function<void(const QString &localPath)> hook);

    // Whether a transfer that ended with this error code ends in a conflict the user resolves
    // (the server holds another version or another file at the name), not in a failure that a
    // later run may get past.
    static bool endsInConflict(int errorCode) { return errorCode == 501 || errorCode == 508; }

private:
    void run();
    // On the writer's thread. False when the transaction could not begin or commit.
    bool write(const QList<Outcome> &handedOver, UserDatabase &database, Written &written) const;
    // doneHere: the transfers that end done in the same batch.
    // placedFolders: where the batch put downloads, flushed before its commit.
    void writeOne(const Outcome &outcome, const QSet<QString> &doneHere, UserDatabase &database,
                  Written &written, PlacedFolders &placedFolders) const;
    // Marks the progress rows of the verified downloads of the batch done, in a commit of its
    // own; false when the database refused it (nothing may be placed then).
    static bool markVerifiedDownloads(const QList<Outcome> &batch, UserDatabase &database, const QString &syncDir);
    void writeEnded(const Outcome &outcome, UserDatabase &database, Written &written,
                    PlacedFolders &placedFolders) const;
    void writeUploadResult(const Outcome &outcome, FSNode &record, UserDatabase &database, int &logFlag) const;
    // deferred: a verified download whose folder left its place for one not known.
    // placementError: the system's error of a placement that failed (0 when none is known).
    bool writeDownloadResult(const Outcome &outcome, FSNode &record, UserDatabase &database, int &logFlag,
                             bool &clientConflict, bool &deferred, PlacedFolders &placedFolders,
                             int &placementError) const;
    static void writeRemoteCreated(const FSNode &created, UserDatabase &database);
    QString localPathOf(const QString &itemPath) const;
    // The local path of the item in its folder as it is now (see TransferSyncHooks::movedFolderOf);
    // null when the folder is not where the snapshot has it and not known to be elsewhere.
    QString currentLocalPathOf(const QString &itemPath, UserDatabase &database) const;

    const QString _databasePath;
    const QString _syncDir;
    const std::function<void()> _batchWritten;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<QList<Outcome>> _batches;
    bool _writing = false;
    // The last attempt at the batch first in line was refused, and no batch came since.
    bool _refused = false;
    bool _stopping = false;
    Written _written;
    // The batch first in line was refused at least once; the posted batches merged into it.
    bool _frontRefused = false;
    int _batchesInFront = 1;
    // The failure rows of the refused batch first in line, until it is written.
    QList<FileSyncLog> _failuresHeld;
    std::unique_ptr<QThread> _thread;
};
