#pragma once

#include "RemoteChangeSet.h"

#include <QList>
#include <QStringList>
#include <QThread>

#include <atomic>

class RemoteMetadataPass;
struct FSNode;
class SyncEngine;

// Step 3 of a sync run: applies the server's "change_set" (of the reply's "sync_info") to
// the local sync folder and to the snapshot, on a thread of its own, one per sync reply.
// The first pass applies the deletions in order and collects everything else; the second
// applies the collected changes, folders first: renames, moves, new content (marked for
// the run's download step), notes, new folders and files, and the folders this client created.
//
// It never destroys what is not synced: a deleted item is removed only when it is the very
// file the snapshot recorded and holds no local change (what it removes goes to the desktop
// trash); renamed or moved items never land on an occupied place. Names from the server are
// joined with the checked join; an item whose parent is not known yet waits for it.
//
// Signals: syncStoped when a local operation failed (the run ends with failure);
// metadataMapped (direct connection, on this thread) for a folder this client created;
// downloadsReady while the second pass goes on, once the files marked so far may be fetched;
// remoteMetadataHandled with the folders to look up, after a complete pass only (not after
// a stop). The second pass commits its rows a batch at a time, and at once after a change
// on disk. It stores no revision: the run does, on its own thread, once every step of the
// change set has ended (see SyncRestClient).
class RemoteMetadataHandler : public QThread
{
    Q_OBJECT
public:
    // engine: whose current run's walk tells where items renamed or moved locally now are,
    // and which files were modified; may be null (no walk to consult).
    RemoteMetadataHandler(RemoteChangeSet changes, SyncEngine *engine, QObject *parent = nullptr);
    ~RemoteMetadataHandler() override;

    // First pass (and, from it, the second). True when the change set was worked through or
    // the pass was stopped; false after a failed local operation or without local services.
    bool handleRemoteMetadata(const RemoteChangeSet &changes, QStringList &folderIds);
    // Second pass over the collected changes, folders first.
    bool handleRemoteMetadata2(const QList<RemoteChange> &changes, QStringList &folderIds);

    bool isStopRequested() const { return _stopRequested.load(); }
    // Some change was left because its parent folder is not known yet: the run then stores
    // no revision of this change set, so the change comes again. Set before
    // remoteMetadataHandled is emitted.
    bool hasWaitingChanges() const { return _waitingChanges.load(); }
    // Of an item the server deleted, local content that is not synced stayed (an edit, new
    // files in a deleted folder): it is no longer known to the snapshot, and only a walk
    // takes it up as new. Set before remoteMetadataHandled is emitted.
    bool hasKeptUnsyncedContent() const { return _keptUnsyncedContent.load(); }

signals:
    void syncStoped();
    void metadataMapped(const QString &itemPath, const QString &rid);
    void remoteMetadataHandled(const QStringList &folderIds);
    // The second pass committed rows and nothing it has still to apply can move, rename or
    // take the place of a file the snapshot holds: the files it marked for download so far
    // (and the rows not downloaded before) are final for this change set. Emitted after
    // each such commit; the run's download step may begin with them.
    void downloadsReady();

public slots:
    // Ends the thread's event loop and asks both passes to stop before their next change.
    void quit();

protected:
    void run() override;

    // What the current run's walk saw: kind 3 the item path an item (by rid) was renamed
    // to, kind 4 the one it was moved to; null when none. Any thread, while the run waits.
    virtual QString walkedPathByRid(const QString &rid, int kind) const;
    // Whether the walk found the file at that item path modified.
    virtual bool isLocallyModified(const QString &itemPath) const;
    // The pacing pause of the second pass; sleeps on the applier's own thread only.
    virtual void pause(unsigned long milliseconds);

private:
    friend class RemoteChangeApplier;

    bool applyDeletion(RemoteMetadataPass &pass, const QString &rid);
    // The server deleted a folder while the walk left it out (LeftOutFolders::isSyncedAgain):
    // what it holds came while it was another sync folder and is the user's. Nothing on disk
    // is removed; its rows go, and the walk that follows takes it up as new.
    bool keepFolderSyncedAgain(RemoteMetadataPass &pass, const FSNode &record);
    // The position in changes from which on every change of the first round leaves the rows
    // before it final (see downloadsReady).
    int firstFinalChange(RemoteMetadataPass &pass, const RemoteChangeSet &changes, const QVector<int> &order) const;
    // The second pass within a pass already under way, over changes in the given order
    // (positions in changes).
    bool applyChanges(RemoteMetadataPass &pass, const RemoteChangeSet &changes, QVector<int> order,
                      QStringList &folderIds);
    void keepUnsynced(RemoteMetadataPass &pass, const QString &deletedItemPath, const QString &remaining,
                      const QStringList &kept);
    // The local path where the walk saw the item (kind 3 renamed, 4 moved); null when none.
    QString walkedLocalPath(const RemoteMetadataPass &pass, const QString &rid, int kind) const;
    // A local operation failed or the local services are gone: the run is told once.
    void stopAfterFailure();
    // A commit the database refused: the pass stops as failed; false.
    bool failAfterRefusedCommit();

    // The reply's change set until the first pass has read it: tens of thousands of changes
    // are not kept for the rest of the run.
    RemoteChangeSet _changes;
    SyncEngine *const _engine;
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _stopSignalled{false};
    std::atomic<bool> _waitingChanges{false};
    std::atomic<bool> _keptUnsyncedContent{false};
};
