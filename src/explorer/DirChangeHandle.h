#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class DirWatcher;
class ExpectedLocalChanges;
class QTimer;
class SyncEngine;
class UserDatabase;

// Stands between the folder watcher of the sync folder and the sync engine. For every local
// change the watcher reports it decides whether the item matters to the sync, records it in
// the table of unsynced items (what the status socket shows as "not yet synced" and what
// the engine's next partial walk covers) and starts a sync run, or leaves it to the run the
// engine starts within moments (SyncEngine::triggerForLocalChange). New files are handled in
// batches, 100 ms after the last one arrived, so a burst of copies starts one run; a walk
// that begins meanwhile (a run started from the tray) has the batch recorded first, so that
// it covers those files too.
//
// The hub moves the handler to a thread of its own; the slots run there, one at a time, in
// the order of the watcher's signals. Each slot opens the user's database on that thread by
// its path (the thread's pooled connection), and never when the file is gone: opening a
// missing file would make an empty database, and the engine takes the file as the mark of
// the folder it synced. Names are the watcher's ("docs\a.txt"); item paths put "\" before
// them ("\docs\a.txt").
//
// The engines record each change they make in the folder before they make it (the expected
// changes): a report that matches one is the engine's own and is dropped. Every other report is
// the user's, also one at a path the run under way changed too, and is recorded at once.
class DirChangeHandle : public QObject
{
    Q_OBJECT

public:
    // expected: the changes the program itself is making; it outlives the handler.
    DirChangeHandle(const QString &syncDir, ExpectedLocalChanges &expected, QObject *parent = nullptr);
    ~DirChangeHandle() override;

    // The engine to trigger and whose state marks changes made during a run, and whose walks
    // record the pending batch as they begin; set before the handler's thread starts. The
    // engine outlives the handler. Without one nothing is triggered.
    void setSyncEngine(SyncEngine *engine);
    // Connects the watcher's four file signals to the slots (queued onto the handler's thread).
    // The watcher outlives the handler.
    void connectWatcher(DirWatcher *watcher);

    // Whether a change of the item does not matter to the sync: the hidden folder, a path that
    // names no item, and what the sync leaves out by name (gAppIsFilteredName) with the
    // extensions the server filters out; a folder (also one just deleted that the snapshot
    // knows as a folder) never for its extension. Any thread: the lookup uses the calling
    // thread's connection.
    bool isIgnoredPath(const QString &itemPath) const;
    // Whether a change was recorded while the engine was analysing or syncing since the last
    // call; the engine ignores triggers then, so the hub starts one more run when it ends.
    bool takeChangeDuringRun() { return _changeDuringRun.exchange(false); }
    // The common recording step of the slots: the item's row (its time, or 1 for a removal),
    // then a trigger unless a batch of new files is still pending. written: the user wrote the
    // file's content, which the next walk reads whatever its stamp says.
    void markUnsynced(const QString &name, bool removed, bool written = false);
    // Records the new files still waiting for their batch, on the calling thread: the engine's
    // walker calls it as a walk begins, and the walk covers them (their rows go as settled
    // by this run, and no run after it is asked for).
    void recordPendingAdded();

signals:
    // Emitted each time the handler asks the engine for a run.
    void syncTriggered();

protected slots:
    void fileAdded(const QString &name);
    void fileRemoved(const QString &name);
    void fileModified(const QString &name, bool attributesOnly = false);
    void fileRenamed(const QString &newName, const QString &oldName);
    void addFiles();

private:
    std::unique_ptr<UserDatabase> openDatabase() const;
    // A folder on disk, or one just removed that the snapshot knows as a folder.
    bool isFolder(const QString &itemPath, const QString &localPath) const;
    QString localPathOf(const QString &itemPath) const;
    // The rows of the user's rename: the marks inside it follow it, and the place it left is
    // marked.
    void followUsersRename(UserDatabase &database, const QString &newItemPath, const QString &oldItemPath);
    // Notes a change recorded while the engine analyses or syncs, for the run after it.
    void noteChangeDuringRun();
    // Records the item's change (its time, or 1 for a removal); false when nothing was recorded.
    bool recordChange(const QString &itemPath, bool removed, bool written);
    // Logs a report the engine's own change gave.
    void dropOwn(const char *what, const QString &name);
    QStringList takePendingAdded();
    bool hasPendingAdded() const;
    bool isPendingAdded(const QString &name) const;
    // The names waiting for their batch that a rename moved: the item itself and what lies in it.
    void renamePendingAdded(const QString &newName, const QString &oldName);
    // Records the new files of a batch; walkStarting: a walk beginning now covers them.
    void recordAdded(const QStringList &names, bool walkStarting);
    bool mayTrigger() const;
    void trigger();

    const QString _syncDir;
    const QString _databasePath;
    ExpectedLocalChanges &_expected;
    SyncEngine *_engine = nullptr;
    QTimer *_batchTimer;
    // Names reported as added and not handled yet, in arrival order; duplicates stay. Taken
    // on the handler's thread or on the walker's (recordPendingAdded).
    mutable QMutex _pendingMutex;
    QStringList _pendingAdded;
    // The same names, looked up at each write the watcher reports of a file being made.
    QSet<QString> _pendingAddedNames;
    DirWatcher *_watcher = nullptr;
    std::atomic<bool> _changeDuringRun{false};
};
