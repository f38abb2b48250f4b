#pragma once

#include "LocalItemStamp.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

// What the engines expect the folder watcher to report of their own changes in the sync
// folder. Before the engine renames, places, makes or deletes an item, it records the report
// that step will give: its kind, the item path or paths ("\" first) and the stamp of the item
// it leaves there. The change handler hands every report to take…(): a report that matches an
// expectation consumes it, once, and is the engine's own; every other report is the user's.
// An expectation no report consumed within a short time is dropped, so nothing is kept for
// the rest of a run.
//
// The login's local services own one and install it for their life; the engines reach it
// through installed(), and change nothing in the sync folder while none is installed. Any
// thread: every call takes the record's own lock. Paths compare exactly, like the file
// systems here.
class ExpectedLocalChanges
{
public:
    enum class Kind {
        // A file put at the path: a new name of a file the engine wrote, or a rename into it.
        Placed,
        // A folder or an empty file made at the path.
        Made,
        Renamed,
        // The item at the path, and what lies in it, removed or moved out of the folder.
        Removed,
        // Some change at the path, of any kind: for steps that cannot say more.
        AnyChange,
        // What follows a placed or made file's addition: a made file's close after writing,
        // or the removal of a placed file's other name (a download's staging name), reported
        // as a modification with its stamp unchanged. After a placed file, only a change of
        // attributes: a write in the same tick of a coarse clock (a whole second) leaves the
        // stamp unchanged too, and is the user's.
        Settling,
    };

    // How long an expectation waits for its report.
    static constexpr int DefaultLifetimeMs = 60000;

    // What one step of the engine recorded. A step that fails withdraws it at once, so that
    // no report of the user's at those paths is taken for a change that never happened.
    struct Step
    {
        quint64 id = 0;
        QStringList itemPaths;
    };

    ExpectedLocalChanges();

    Step expectPlaced(const QString &itemPath, const LocalItemStamp &stamp);
    Step expectMade(const QString &itemPath);
    // stamp: the item's before the rename (its write time and inode stay).
    Step expectRenamed(const QString &fromItemPath, const QString &toItemPath, const LocalItemStamp &stamp);
    Step expectRemoved(const QString &itemPath);
    Step expectAnyChange(const QString &itemPath);
    // Drops what the step recorded that no report has consumed.
    void withdraw(const Step &step);

    // The watcher's reports, with the stamp of what the path holds now (null where nothing
    // is there). True: the engine's own, and the expectation is consumed.
    bool takeAdded(const QString &itemPath, const LocalItemStamp &now);
    // attributesOnly: the report is of a change of attributes alone, no write.
    bool takeModified(const QString &itemPath, const LocalItemStamp &now, bool attributesOnly = false);
    bool takeRemoved(const QString &itemPath);
    bool takeRenamed(const QString &newItemPath, const QString &oldItemPath, const LocalItemStamp &now);

    // Whether the engine recorded any change since the last runEnded(): a run that changed
    // nothing in the folder has no reports of its own to wait for.
    bool changedSinceRunStart() const { return _changedSinceRunStart.load(); }
    void runEnded() { _changedSinceRunStart.store(false); }
    // Expectations waiting now, expired ones left out, and the paths they wait at (each
    // once), for the log and the tests.
    int pendingCount() const;
    QStringList pendingPaths() const;
    void clear();
    void setLifetimeMs(int milliseconds) { _lifetimeMs.store(milliseconds); }
    // A seam for tests: runs, on the engine's thread, with each item path an expectation is
    // recorded at.
    void setOnExpect(std::function<void(const QString &itemPath)> hook);

    // The same on the installed record, from local paths inside the sync folder, right before
    // the step; nothing where none is installed or a path lies outside the folder. A rename's
    // stamp is read from its source here. A step that fails hands what they answered to
    // stepFailed().
    static Step beforeRename(const QString &syncDir, const QString &fromLocal, const QString &toLocal);
    static Step beforeRemoval(const QString &syncDir, const QString &localPath);
    static Step beforeMaking(const QString &syncDir, const QString &localPath);
    // Each folder of the path that is missing (a folder made with its parents).
    static Step beforeMakingFolders(const QString &syncDir, const QString &localPath);
    static Step beforePlacing(const QString &syncDir, const QString &localPath, const LocalItemStamp &stamp);
    static void stepFailed(const Step &step);

    static void install(ExpectedLocalChanges *record);
    static void uninstall(ExpectedLocalChanges *record);
    static ExpectedLocalChanges *installed();

private:
    struct Expectation
    {
        Kind kind = Kind::AnyChange;
        // The other path of a rename: its source where the entry is kept under the
        // destination, its destination where it is kept under the source.
        QString otherPath;
        bool isRenameSource = false;
        LocalItemStamp stamp;
        qint64 deadlineMs = 0;
        // The step that recorded it (Step::id); 0 for what the record adds itself.
        quint64 step = 0;
        // A Settling one that takes a change of attributes only (after a placed file).
        bool attributesOnly = false;
    };
    using Pending = QVector<Expectation>;

    static Expectation expectationOf(Kind kind, const LocalItemStamp &stamp = LocalItemStamp());
    Step newStep();
    void add(const QString &itemPath, Expectation expectation, Step &step);
    // Under the lock.
    void insert(const QString &itemPath, Expectation expectation);
    // Consumes the first live expectation at the path that accepts; true when one did.
    template <typename Accepts>
    bool consume(const QString &itemPath, Accepts accepts);
    void purgeExpired();
    qint64 nowMs() const { return _clock.elapsed(); }

    mutable QMutex _mutex;
    QElapsedTimer _clock;
    QHash<QString, Pending> _byPath;
    // Removals: a folder removed whole takes the reports of what lay in it too.
    int _removalCount = 0;
    int _purgeAtSize = 1024;
    std::atomic<int> _lifetimeMs{DefaultLifetimeMs};
    std::atomic<bool> _changedSinceRunStart{false};
    std::atomic<quint64> _lastStep{0};
    std::function<void(const QString &)> _onExpect;
    std::atomic<bool> _hasOnExpect{false};
};
