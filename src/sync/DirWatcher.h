#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class InotifyWatcher;
class QSocketNotifier;
class QTimer;

// Watches the sync folder and its whole tree on its own thread and reports every local
// change as a signal carrying the name relative to the folder, as the change handler
// expects it: no leading separator, "\" between names. Renames (also across folders of
// the tree) are reported as one rename, new name first; an item moved out of the tree is
// reported removed, one moved in added. The hidden ".vek" folder is not reported, except
// changes under ".vek\localedit", which go to the fsMenuFile… signals; a ".vek" folder deeper
// in the tree is reported itself (the walk logs it) but not watched. A name that holds "\"
// cannot be synced: no file signal names it (no item path can), and a change of it is
// reported, with a log line, as unsyncableNameChanged of the folder whose walk finds it.
//
// Repeated modifications of a name are reported once per time window; the window is
// short, so a later save is reported again. The first modification after a name was added or
// renamed is always reported. Renames and removals are always reported. Lost
// notifications (the kernel's queue overflowed) are reported as fullWalkNeeded; when the
// system's watch limit stops the watcher from covering the whole tree, it says so in the log
// and with watchLimitReached, and keeps watching what it covers. The sync folder itself
// deleted or moved away is reported as syncFolderGone.
class DirWatcher : public QThread
{
    Q_OBJECT
public:
    // How long a reported name suppresses further modifications of it.
    static constexpr int DefaultRecentWindowMs = 2000;

    explicit DirWatcher(const QString &folderPath);
    ~DirWatcher() override;

    QString folderPath() const { return _folderPath; }
    // Forgets the recently reported names (callable from any thread).
    void clearRecentNames();
    // Forgets one: its report was the program's own change, and the user's write that may
    // follow it must be reported (any thread).
    void forgetRecentName(const QString &name);
    // Forgets only the recently reported online-edit names (any thread): a walk of the
    // online-edit folders that starts now sees every earlier save, and the next save after it
    // must be reported again rather than fall in the window of the one that started it.
    void clearRecentEditNames();
    void setRecentWindowMs(int milliseconds) { _recentWindowMs.store(milliseconds); }
    // An object living on the watcher thread while it runs (null otherwise): work posted to
    // it runs between two reads of the notifications.
    QObject *threadContext() const { return _context.load(); }
    // Runs then on receiver's thread once the notifications the system holds now have been
    // read and reported: the signals they give to receiver's thread are delivered before it.
    // Right away (queued) when the watcher is not running. Any thread.
    void afterPendingNotifications(QObject *receiver, std::function<void()> then);
    // Whether the folder now at folderPath() is the one watched: false once its watch went
    // (the folder was deleted) or another folder stands there (put back from a copy, which
    // the watches of the old one never see). Any thread.
    bool watchesFolderOnDisk() const;
    // Drops every watch and watches the folder now at folderPath() and its tree, reporting
    // nothing of what it holds; then runs then on receiver's thread, as
    // afterPendingNotifications does. Any thread.
    void watchAgain(QObject *receiver, std::function<void()> then);

signals:
    void fsFileAddedEvent(const QString &name);
    void fsFileRemovedEvent(const QString &name);
    // attributesOnly: a change of the item's attributes alone (a name of it removed, its
    // rights or extended attributes), no write of its content.
    void fsFileModifiedEvent(const QString &name, bool attributesOnly = false);
    void fsFileRenamedEvent(const QString &newName, const QString &oldName);
    void fsMenuFileAddedEvent(const QString &name);
    void fsMenuFileModifiedEvent(const QString &name);
    // The watches are in place: changes from now on are reported.
    void watchStarted();
    // Notifications were lost: the next walk must cover the whole folder.
    void fullWalkNeeded();
    // An item whose name (or whose folder's name) holds "\" was added, removed, changed or
    // renamed: the folder that lists it (its name as the file signals give names, "" for the
    // sync folder) is to be walked.
    void unsyncableNameChanged(const QString &folderName);
    // The system's watch limit was reached; message says what to do.
    void watchLimitReached(const QString &message);
    // The watched sync folder itself was deleted, moved away or unmounted: nothing of it is
    // watched any more.
    void syncFolderGone();

protected:
    void run() override;

private:
    // A folder's watches and their paths below it ("" for the folder itself, "/sub", …).
    using WatchesBelow = QHash<int, QString>;

    struct PendingMove
    {
        QString relative;
        bool isFolder = false;
        // A moved folder's watches, taken off its old path, so that a folder made there at once
        // is watched for itself; put back under the new path, or removed once it left the tree.
        WatchesBelow watches;
    };

    void readNotifications();
    void handleEvent(int watch, unsigned what, unsigned cookie, const QString &name);
    void handleMovedTo(const QString &relative, bool isFolder, unsigned cookie);
    void flushPendingMoves();
    // Watches a folder and everything under it; with reportContent, reports every entry
    // found as added (they were made before the watch could see them).
    void watchTree(const QString &relative, bool reportContent);
    bool watchFolder(const QString &relative);
    // Takes the watches of a folder and its tree off their paths: notifications of them are
    // dropped until they are put back.
    WatchesBelow detachWatchesUnder(const QString &relative);
    void attachWatches(const WatchesBelow &watches, const QString &relative);
    void removeDetachedWatches(const WatchesBelow &watches);
    bool shouldWatch(const QString &relative) const;

    void dropWatches();
    void syncFolderLeft(const char *logText);
    void rewatchFolder();
    // Runs step on the watcher's thread, then then on receiver's thread.
    void onWatcherThreadThen(void (DirWatcher::*step)(), QObject *receiver, std::function<void()> then);
    void reportAdded(const QString &relative);
    void reportRemoved(const QString &relative);
    enum class ModifiedBy { Write, Attributes };
    void reportModified(const QString &relative, ModifiedBy by = ModifiedBy::Write);
    void reportRenamed(const QString &newRelative, const QString &oldRelative);

    // The relative name as reported; null (logged, and reported as unsyncableNameChanged) when
    // it cannot be synced.
    QString reportedName(const QString &relative);
    bool isRecent(const QString &name);
    void remember(const QString &name);
    QString absolutePath(const QString &relative) const;

    const QString _folderPath;
    std::unique_ptr<InotifyWatcher> _inotify;
    QSocketNotifier *_notifier = nullptr;
    QTimer *_moveTimer = nullptr;
    std::atomic<QObject *> _context{nullptr};
    QHash<int, QString> _pathOfWatch;
    QHash<QString, int> _watchOfPath;
    QHash<unsigned, PendingMove> _pendingMoves;
    bool _limitReported = false;
    // The device and inode of the watched sync folder; 0 while its watch is not in place.
    std::atomic<quint64> _watchedDevice{0};
    std::atomic<quint64> _watchedInode{0};

    QMutex _recentMutex;
    QHash<QString, qint64> _recent; // name -> when it was reported (ms since the epoch)
    int _recentPurgeSize = 4096;
    std::atomic<int> _recentWindowMs{DefaultRecentWindowMs};
};
