#pragma once

#include "BaseThread.h"
#include "FSNode.h"
#include "FolderListing.h"
#include "KnownFileLook.h"
#include "LeftOutFolders.h"
#include "NotSyncedItems.h"
#include "UserDatabase.h"
#include "WalkResult.h"
#include "WalkSnapshot.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class FolderLookahead;
class FoldersLeftOutRecord;
class LocalRemovals;
class QFileInfo;
class SettledChecksum;
class SnapshotWriteQueue;
class UserDatabase;

// Once per sync run, compares the sync folder on disk with the last sync snapshot on its
// own thread and reports what changed locally: items added, files modified, items removed,
// renamed and moved. Items are recognised across renames and moves by their file id; one whose
// id is found nowhere is the item of the same kind at its place, unless the server moved it
// (IdentityByPlace).
//
// Besides reporting, it settles the conflict marks of earlier runs and records the items
// still to be synced (UnsyncedItemsWriter). Before it walks, it ends the downloads an earlier process verified and
// put in place without recording them (SyncOutcomeWriter::takeUpPlacedDownloads). A full
// walk covers the whole folder; otherwise only the folders holding unsynced items are walked,
// without entering known sub-folders.
//
// A known file is read, and its content compared with its row, only where its stamp, size and
// time do not tell that it is unchanged (KnownFileLook). A file whose row waits for the
// download of a newer server version is never reported modified: the download step finds
// whether it still holds the content last synced (replaced) or not (a conflict that keeps
// both).
//
// What it never does: follow a symbolic link (links are skipped and logged), take a folder
// it cannot read for an empty one, take a sync folder that is missing (or lost its hidden
// ".vek" folder) for one whose content was deleted, take two paths that both exist for one
// renamed item, upload over a server version the client has not seen (a refused upload stays
// a conflict until the user resolves it), or report a file that has not settled: a file
// still being written, or written less than two seconds ago, waits on the unsynced list
// (settledAtMs() says when a later walk may take it). Nor does it report a new folder's items
// on their own: a walk of the unsynced folders walks a folder the snapshot does not know from
// its nearest known parent, which reports the new folder whole. Nor another sync folder or the
// client's own folders found anywhere inside the sync folder (LeftOutFolders), however the walk
// reached them, nor an item named ".vek", a name the server cannot hold, or a further name of a
// file it takes under another name (a hard link, whose one file id cannot tell two server files
// apart); the sync log says why, once for each (NotSyncedItems). A synced folder it comes to
// leave out is not taken as removed, wherever it is renamed or moved while left out
// (FoldersLeftOutRecord). The row of an upload that failed goes once its file has (LoggedFailures):
// nothing of it is left to send.
class DirWalker : public BaseThread
{
    Q_OBJECT
public:
    explicit DirWalker(const QString &rootPath);
    ~DirWalker() override;

    QString rootPath() const { return _rootPath; }
    // Whole folder (true, after construction) or only the folders of unsynced items.
    bool isFullWalk() const { return _fullWalk.load(); }
    void setFullWalk(bool fullWalk) { _fullWalk.store(fullWalk); }
    // When the newest change the last walk saw among the files it left waiting is SettleMs
    // old, in ms since the epoch: then they may have settled. 0 when none waits for that (a
    // file that cannot be read waits for the next run as such).
    qint64 settledAtMs() const { return _settledAtMs.load(); }

    // Runs on the walker's thread as each walk begins, before the walk reads what is recorded
    // as unsynced: whoever holds local changes back (the change handler's batch of new files)
    // records them now, so that the walk covers them. Replacing or clearing it waits for a
    // call under way. Any thread.
    void setBeforeWalk(std::function<void()> step);

    // The removals the folder watcher reported, which the walk takes only once they have
    // settled. Set before the walker runs.
    void setLocalRemovals(std::shared_ptr<const LocalRemovals> removals) { _removals = std::move(removals); }

    // Lists the folder (an item path) at the next walk of a few folders, besides the folders of
    // the unsynced items: it holds an item whose name no unsynced row can name (it holds "\"),
    // which that walk logs, or finds gone. Any thread.
    void walkFolderNext(const QString &folderItemPath);
    // Whether folders asked for wait for a walk that lists them. Any thread.
    bool hasFoldersToWalk() const;
    // Synced items (server ids) that the server moved to another folder or renamed since the
    // revision of the snapshot: an item found with a new id at such an item's place is new,
    // never that item, which is the server's at its new place. Kept for the walks that follow
    // until cleared. Any thread.
    void addMovedOnServer(const QStringList &rids);
    void clearMovedOnServer();

    // Whether the item is left out of the sync: "~$" names, "Thumbs.db", "Desktop.ini", the
    // name ".vek" wherever it lies, and files whose extension is listed (letter case ignored).
    // An item no longer on disk that the snapshot knows as a folder is never filtered.
    bool isFileFiltered(const QStringList &extensions, const QFileInfo &item);

signals:
    void dirWalked(const WalkResult &result);
    // The sync folder, or its hidden ".vek" folder, is not there: nothing was walked and
    // nothing may be taken as deleted.
    void syncFolderUnavailable(const QString &rootPath);

protected:
    void run() override;

private:
    // The rid of a folder of the sync folder for new items (by item path) and for items
    // moved into it (by its file id).
    struct FolderRids
    {
        QString byPath;
        QString byFileId;
    };

    // What a known file's look says of its content.
    enum class Modification { None, PendingUpload, Content };
    using Entries = QVector<FolderListing::Entry>;

    bool isSyncFolderPresent() const;
    void reconcileConflictItems();
    void doTravse();
    // false when the walk was stopped.
    // folderId: the folder's id where the caller read it already.
    bool traverseSyncedDir(const QString &folderItemPath, const QVector<int> &childRows, const QUuid &folderId = QUuid());
    // Lists a new folder and everything below it into _result.newContent: the handle of its
    // content.
    int walkDir(const QString &folderItemPath);
    void dropMovesCarriedByFolders();
    void analyzeWalkedResult();
    // Whether the known file's content differs from its row (settled then holds the settled
    // content) or it is the version an upload under way sends. A file not settled yet waits.
    // read: the file's settled read taken already, if any.
    // readStartedMs: when that read began.
    Modification readModification(int known, const QString &itemPath, const QString &path, const FileStatus &status,
                                  SettledChecksum &settled, const SettledChecksum *read = nullptr,
                                  qint64 readStartedMs = 0);
    // The settled checksums of files (local paths), read side by side; startedMs: the moment
    // each read began.
    QVector<SettledChecksum> readFiles(const QStringList &paths, QVector<qint64> &startedMs);
    // A new file's read (settled checksum, size and time, begun at readStartedMs); one not
    // valid leaves the file waiting.
    bool takeNewFile(const QString &itemPath, const SettledChecksum &settled, qint64 readStartedMs, quint32 time);
    // settled: the read that found the file not settled, begun at readStartedMs.
    void leaveToSettle(const QString &itemPath, quint32 time, const SettledChecksum &settled, qint64 readStartedMs);
    // Of the folders holding unsynced items, those a walk of them lists: a folder the snapshot
    // does not know is new, and is walked from its nearest known parent, which reports it whole.
    QStringList knownFoldersToWalk(const QStringList &unsyncedFolders);
    // Whether the known item is still at its recorded path with the id, so that another path
    // with that id (a hard link, a copy that kept the id attribute) is not taken for it.
    bool isStillAtKnownPath(const QString &knownItemPath, const QString &itemPath, const QUuid &id) const;
    // Removed a moment ago (or its folder was): it may be back the next moment, so neither
    // its removal nor a new item at its place is taken yet; a walk comes for it once the
    // removal has settled.
    bool leftWhileRemovalSettles(const QString &itemPath);
    // Whether the row, found below the folder by its server parent id but not on disk there,
    // records a path in another folder where the very item (its id) still is: its parent id
    // is wrong (an earlier version recorded some new files without their folder's), and the
    // item is not gone.
    bool isStillInItsRecordedFolder(const QString &folderItemPath, int row) const;

    FolderRids folderRids(const QString &folderItemPath, const QUuid &folderId);
    // The local path of an item path; null when the item path cannot be mapped.
    QString localPath(const QString &itemPath) const;
    QString fileId(const QString &path) const;
    // The id of a listed entry, from the status the listing read; null when it has none.
    QUuid entryId(const QByteArray &nativePath, const FileStatus &status) const;
    // Skips (and logs) what the sync never takes: links and names the server cannot hold; the
    // latter with a row in the sync log.
    bool isUnsyncable(const QString &folderItemPath, const QString &diskFolder, const QString &name,
                      const FileStatus &status);
    // isFileFiltered for an entry the listing found; also what the walk leaves out (isLeftOut,
    // told through leftOut).
    bool isEntryFiltered(const QString &folderItemPath, const QString &diskFolder, const QString &name,
                         const FileStatus &status, bool *leftOut = nullptr);
    // Whether the walk leaves the item out: a folder of LeftOutFolders, or an item named like
    // the hidden folder; the first walk that does says why in the sync log (the sync folder's
    // own hidden folder excepted). Nothing left out is taken as removed.
    bool isLeftOut(const QString &folderItemPath, const QString &diskFolder, const QString &name,
                   const FileStatus &status);
    // Whether the known folder, walked on its own, is or lies in one that isLeftOut.
    bool liesInLeftOutFolder(const QString &folderItemPath);
    // The server id of the synced folder that the entry left out at itemPath is; null when
    // it is none.
    QString syncedFolderAt(const QString &itemPath, const QByteArray &nativePath, const FileStatus &status);
    // Whether the file is a further name of a file the sync takes under another one: its known
    // path still holds it (knownElsewhere), or, for a file of several names, this walk took it
    // at another path. Logged when it is.
    bool isFurtherName(const QString &itemPath, const QUuid &id, const FileStatus &status, bool knownElsewhere);
    // isFurtherName for an entry of a new folder, which the walk does not look up otherwise.
    bool isFurtherNameInNewFolder(const QString &itemPath, const QByteArray &nativePath, const FileStatus &status);

    // isFurtherNameInNewFolder's kin: a new file whose name has no suffix, which the server
    // refuses (FileTransferUp); a file the snapshot knows is left to the walk's outcome
    // (leaveOutFilesWithoutSuffix). Logged when it is one.
    bool isNewFileWithoutSuffix(const QString &itemPath, const QByteArray &nativePath, const FileStatus &status);
    // Takes the files without a suffix out of what the walk sends (new files, modified ones),
    // each logged as an item the sync cannot take.
    void leaveOutFilesWithoutSuffix();
    void logWithoutSuffix(const QString &itemPath);

    void runBeforeWalk();
    QStringList takeFoldersAsked();

    const QString _rootPath;
    // Held while the walk writes the unsynced list.
    QMutex _mutex;
    QMutex _beforeWalkMutex;
    std::function<void()> _beforeWalk;
    std::shared_ptr<const LocalRemovals> _removals;
    // During the walk: what it found so far; the count of the items not synced comes last.
    WalkResult _result;
    std::atomic<bool> _fullWalk{true};
    // The items the sync cannot take, kept from walk to walk. Walker thread.
    NotSyncedItems _notSynced{_rootPath};
    mutable QMutex _foldersAskedMutex;
    QStringList _foldersAsked;
    mutable QMutex _movedOnServerMutex;
    QSet<QString> _movedOnServer;
    // During the walk: _movedOnServer as the walk began.
    QSet<QString> _movedOnServerInWalk;
    // During the walk: the ids of the items found inside new folders.
    QSet<QUuid> _collectedIds;
    // Files not settled yet, by item path: the time they had.
    QMap<QString, quint32> _waiting;
    // The folders of the files the last walk left waiting: the next walk lists them whatever
    // the unsynced list says by then (the server's answer to a rename away drops the row of
    // the old name, which a new file took). Walker thread.
    QSet<QString> _foldersLeftWaiting;
    // During the walk: settledAtMs() as far as the walk has come.
    qint64 _settledAt = 0;
    std::atomic<qint64> _settledAtMs{0};

    // Valid during a run, on the walker thread.
    std::unique_ptr<UserDatabase> _database;
    std::unique_ptr<SnapshotWriteQueue> _writes;
    // Rows a settled read confirmed (KnownFileLook, UserDatabase::setMetadataSettled).
    std::unique_ptr<SnapshotWriteQueue> _confirmations;
    std::unique_ptr<UserDatabase::RidByItemPath> _ridByItemPath;
    // The failure rows of the sync log as the walk writes them.
    std::unique_ptr<LoggedFailures> _failures;
    std::unique_ptr<FoldersLeftOutRecord> _foldersLeftOut;
    QStringList _extensions;
    LeftOutFolders _leftOut;
    // During the walk: the files of several names (hard links) it took, by id: the path taken.
    QHash<QUuid, QString> _linkedFilesTaken;
    WalkSnapshot _snapshot;
    // Kept from walk to walk: the settled reads of the last walk's new files.
    KnownFileLook _look{_snapshot};
    // During a full walk: the folders it enters next, listed on a thread of their own.
    std::unique_ptr<FolderLookahead> _lookahead;
};
