#pragma once

#include "GoneDownloads.h"
#include "WalkResult.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DirWalker;
class DirWatcher;
class LocalFolderMoves;
class LocalRemovals;
class QTimer;
class SyncRestClient;
class SyncEngineTransferHooks;
class TransferSyncHooks;
class WebFilterFormatTask;

// The scheduler of the two-way sync of one login's sync folder. A trigger starts a cycle:
// the server's filter list is fetched (the walk waits for it at most a few seconds), the
// folder walker compares the folder with the snapshot, and a new sync run (SyncRestClient)
// reconciles the differences with the server. The engine turns the run's progress into one
// state and one text for the windows, and resyncs 30 minutes after every successful run; a
// walk that begins 30 minutes after the last walk of the whole folder covers the whole folder
// again, whatever started it, as does the walk of 立即同步, so a change the folder watcher
// missed waits at most that long. When the walk left files waiting until they have settled,
// it walks again once the newest change the walk saw is two seconds old, however many walks
// found files fresh before; and at once when the run kept local content of items the server
// deleted (an edit of a deleted file), which only a walk takes up as new, unless the run
// changed nothing on either side: no run starts the next at once only to meet the same.
//
// A run that failed (the server away, a dropped connection, a database that refused the
// server's changes), or that finished with failed transfers (cut short, no room on the disk)
// or other failures in the sync log, or that left verified downloads waiting for the folder
// they belong in (moved away while they ran), is tried again on a timer that backs off: 10 s,
// doubled after each failure up to 5 minutes, never later than the resync, and back to the
// first step after a good run or a change of the network. A failed engine is not paused: its
// triggers still start a cycle, and so does the timer, until a pause or the end of the login
// (which ends the engine).
//
// A sync folder that is missing (an unmounted disk) is never taken as emptied: the engine
// stops with a clear error and sends nothing. Once it is back, the next cycle walks the whole
// folder, and where another folder stands in its place (put back from a copy) the folder
// watcher watches that one before it is walked. GUI thread, except triggerTimeout(), state()
// and the two read-only queries of the remote change applier (see there).
class SyncEngine : public QObject
{
    Q_OBJECT
public:
    // Failed: the last run failed; the engine tries again by itself (retryDelayMs()).
    enum State { Idle = 0, Analysing = 1, Syncing = 2, Finished = 3, Paused = 4, Failed = 5 };
    Q_ENUM(State)

    // Walks syncDirPath (the signed-in user's sync folder). Starts nothing.
    explicit SyncEngine(const QString &syncDirPath);
    ~SyncEngine() override;

    // Any thread.
    State state() const { return static_cast<State>(_state.load()); }
    State currentState() const { return state(); }
    // The text of the last progress report.
    QString currentText() const { return _progressText; }
    // The count of the last accepted upload report; 0 after a successful run.
    int uploadRemainCount() const { return _uploadRemainCount; }
    // The files of the current upload or download step; 0 when none.
    int stepFileCount() const { return _stepFileCount; }
    bool conflictsFound() const { return _conflictsFound.load(); }
    // The last run ended with failures (logged, or a transfer that failed: its retry is due),
    // or left items the sync cannot take: the sync has not finished.
    bool failuresLeft() const { return _failuresLeft.load(); }
    QString syncDirPath() const { return _syncDirPath; }
    // The current run, null when none.
    SyncRestClient *currentRun() const { return _run.get(); }
    // What the sync transfers ask of the sync side; installed while the engine exists (a
    // second engine in one process, as in tests of two clients, installs it again).
    TransferSyncHooks *transferHooks() const;

    // The next walk covers the whole folder (true), or only the folders of unsynced items.
    void setFilterChanged(bool changed);
    // While set, every walk covers the whole folder: a good run does not narrow the next walk
    // to the folders of unsynced items (the folder watcher does not cover the whole tree).
    void setAlwaysWalkWholeFolder(bool always);
    bool alwaysWalksWholeFolder() const { return _alwaysWalkWholeFolder; }
    // Any thread (the sync transfers report conflicts from the GUI thread).
    void setConflictsFound(bool found);
    // A transfer of the current run failed: the run is tried again as one that failed.
    void noteTransferFailed() { _transferFailedInRun.store(true); }
    // A verified download of the current run waits for the next run to find its folder: the
    // run ends as one to be tried again, never as finished. Any thread.
    void noteVerifiedDownloadKept() { _downloadKeptInRun.store(true); }
    // A download of the current run was answered that the server holds no such file: the run
    // asks whether the server's changes bring its delete before it ends (a failure otherwise),
    // and the next run, which brings the delete, comes by itself soon. Any thread.
    void noteDownloadGoneOnServer(const GoneDownloads::Download &download);
    // Those answers of the current run, taken.
    QList<GoneDownloads::Download> takeDownloadsAnsweredGone() { return _goneDownloads.take(); }
    // Pauses: the run stops, the walker ends, no resync or retry is armed.
    void stopSyncing(bool showPaused);
    // The wait before the armed retry of a run that failed; 0 when no retry waits.
    int retryDelayMs() const;
    // When the armed timer starts the next cycle (a resync, a retry or a follow-up walk for
    // files settling), in ms since the epoch; 0 when none is armed.
    qint64 nextCycleDueMs() const;
    // The most files each run hands to its upload step at once (SyncRestClient).
    void setUploadBatchSize(int files) { _uploadBatchSize = files; }
    // The user removed the item (the change handler tells it from the engine's own removals):
    // a walk takes the removal only once it has settled. Any thread.
    void noteLocalRemoval(const QString &itemPath);
    // Runs on the walker's thread as each walk begins (DirWalker::setBeforeWalk). Any thread.
    void setBeforeWalk(std::function<void()> step);
    // Lets a folder watcher of this sync folder ask for a full walk when it lost changes, and
    // for a cycle that walks the folder of a name the sync cannot take (which no unsynced row
    // can name) when it changed; a run ends once the watcher has reported what the run itself
    // wrote; the folders it saw renamed or moved are where the run's downloads into them go
    // (movedFolderOf).
    void watchFolder(DirWatcher *watcher);
    // Where the watcher saw the folder at itemPath (as the snapshot names it) go since the
    // current walk began; null when it saw no such move. Any thread.
    QString movedFolderOf(const QString &itemPath) const;

    // For the remote change applier, on its thread, while the run waits for it: whether the
    // current run's walk found the file at itemPath modified; and the walked path of the
    // item with server id rid in the run's renamed (kind 3) or moved (kind 4) set. False or a
    // null string when there is no run.
    bool isLocallyModified(const QString &itemPath) const;
    QString walkedPathByRid(const QString &rid, int kind) const;

public slots:
    // Sync now: ignored while analysing or syncing. Any thread.
    void triggerTimeout();
    // The user's 立即同步: a cycle whose walk covers the whole folder and compares every item
    // with its row, so whatever the folder watcher missed goes with it. Ignored while
    // analysing or syncing. Any thread.
    void syncNow();
    // A local change was recorded as unsynced (the folder watcher's change handler): a cycle
    // now, unless the armed timer starts one within the time a file takes to settle. That
    // cycle's walk covers the recorded change as well, so the changes of a folder being filled
    // (where each walk leaves the newest files waiting) gather into its runs rather than each
    // starting a run of its own. Any thread.
    void triggerForLocalChange();
    // Starts a sync run on a walk's result, whatever the state (also called directly with
    // an empty result, so that a run only fetches and applies the server's changes).
    void dirWalked(const WalkResult &walked);
    // The network came or went (NetworkReachability::onlineStateChanged): the back-off of the
    // retries starts again, and a waiting retry comes no later than its first step.
    void networkStateChanged(bool online);

signals:
    void syncProgressChanged(SyncEngine::State state, const QString &text);
    void startSearch();
    void startSync();
    void stopSync();
    void syncFinished();
    void dirAnalyzed(const WalkResult &walked);
    // The sync folder was not there at the start of a walk: the engine paused and sent
    // nothing. message is for the user.
    void syncFolderUnavailable(const QString &message);
    // Internal hops from any thread to the engine's thread.
    void requsetHttpFilterFormat();
    void localChangeRecorded();

private slots:
    void restSyncingFileUp(int remaining);
    void restSyncingFileDown(int remaining);
    void restSyncingMetadata();
    void restSyncFinished(bool ok, const QString &message);
    // The run found that the server moved or renamed items the walk took at their places: the
    // folder is walked again, those items passed over, and a new run starts on that walk.
    void walkAgain(const QStringList &movedRids);
    void requsetHttpFilterFormatTask();
    void webFilterFormatrequestDidFinishLoad();
    void webFilterFormatTriggerTimeout();
    void walkerDirWalked(const WalkResult &walked);
    void walkerFoundNoSyncFolder(const QString &rootPath);
    void fullWalkNeeded();
    // The folder watcher saw the sync folder itself go (deleted, moved away, unmounted).
    void watchedSyncFolderGone();
    void startCycleForLocalChange();
    // The folder watcher saw a change of a name holding "\" in the folder (its watcher name).
    void unsyncableNameChanged(const QString &folderName);

private:
    void setState(State state) { _state.store(state); }
    void report(State state, const QString &text);
    void startWalk();
    void beginWalk();
    // Whether the walk about to begin covers the whole folder: asked for (syncNow), or none
    // did for as long as the resync waits, however many partial walks came meanwhile.
    bool wholeWalkDue();
    void stopRunAndWalker();
    bool isFromCurrentRun() const;
    // The next cycle after a finished run: the resync, sooner when the walk left files
    // waiting to settle (once they may have), at once when the run kept local content of
    // items the server deleted (on the retry's back-off when it changed nothing on either
    // side), and no later than the next retry when the run left failures.
    void armResync(bool retry);
    void endFailedRun(const QString &message);
    void endGoodRun();
    // The next step of the back-off.
    int nextRetryStep();
    int lastFailureLogId() const;

    const QString _syncDirPath;
    std::atomic<int> _state{Idle};
    int _uploadRemainCount = 0;
    int _stepFileCount = 0;
    QString _progressText;
    std::unique_ptr<DirWalker> _walker;
    std::unique_ptr<SyncRestClient> _run;
    std::unique_ptr<QTimer> _resyncTimer;
    // The back-off's last step; 0 after a good run or a change of the network.
    int _retryStepMs = 0;
    // Whether the armed _resyncTimer is the retry of a run that failed; set at every start
    // of the timer and read only while it runs.
    bool _retryArmed = false;
    // The server's revision at the end of the last run that reached the server; 0 when none.
    qint64 _revisionAfterLastRun = 0;
    // The newest failure row of the sync log when the current run began.
    int _failuresBeforeRun = 0;
    // The same when the walk the next run starts from began: the rows of what the walk leaves
    // out (and why) are failures of that run.
    std::optional<int> _failuresBeforeWalk;
    // The items of the sync folder the current run's walk found the sync cannot take.
    int _notSyncedInRun = 0;
    // The run's walk read the unsynced marks numbered up to this (WalkResult::marksWalkedUpTo).
    qint64 _marksWalkedUpTo = 0;
    // A transfer of the current run failed (told at once: its log row may not be written).
    std::atomic<bool> _transferFailedInRun{false};
    // A verified download of the current run was kept for the next one (told at once, from the
    // writer of the transfers' outcomes).
    std::atomic<bool> _downloadKeptInRun{false};
    std::atomic<bool> _downloadGoneInRun{false};
    GoneDownloads _goneDownloads;
    std::atomic<bool> _conflictsFound{false};
    std::atomic<bool> _failuresLeft{false};
    std::unique_ptr<WebFilterFormatTask> _filterTask;
    std::unique_ptr<QTimer> _filterFallbackTimer;
    // A filter reply (or its fallback) starts the walk once per cycle: a late one must not
    // restart a walk or replace a running run.
    bool _walkStartedThisCycle = false;
    // A walk again (walkAgain) waits for the walker to end the walk before it.
    bool _walkAgainDue = false;
    int _uploadBatchSize;
    bool _alwaysWalkWholeFolder = false;
    // The sync folder was found away (missing, or a link): the walk after it came back covers
    // the whole folder.
    bool _syncFolderWasAway = false;
    // The user asked for a whole walk (syncNow), taken by the next walk. Any thread.
    std::atomic<bool> _wholeWalkAsked{false};
    // When the last walk of the whole folder began, in ms since the epoch; 0: none yet.
    qint64 _lastWholeWalkMs = 0;
    std::unique_ptr<SyncEngineTransferHooks> _transferHooks;
    QPointer<DirWatcher> _watcher;
    // Written on the watcher's thread (whose connection holds a share of it, as the watcher
    // may report while the engine goes), read on the writers' of the downloads.
    std::shared_ptr<LocalFolderMoves> _folderMoves;
    std::shared_ptr<LocalRemovals> _localRemovals;
};

Q_DECLARE_METATYPE(SyncEngine::State)
