#pragma once

#include <QString>

struct FSNode;

// What the sync transfers need of the sync side (the local services hub and the sync
// progress relay), which lives above this library. The sync side installs itself once it
// exists; until then installed() is null and callers treat that as "not available now".
class TransferSyncHooks
{
public:
    virtual ~TransferSyncHooks() = default;

    // The sync engine is paused: sync downloads send nothing meanwhile.
    virtual bool isSyncPaused() const = 0;
    // An item path (relative to the sync folder) the folder watcher is to leave alone,
    // because the program itself is about to change it.
    virtual void addIgnoredPath(const QString &itemPath) = 0;
    // A sync transfer's item changed (progress): handed on to the sync views.
    virtual void syncItemChanged(const FSNode &item) = 0;
    // A sync transfer ended in a conflict: the run reports conflicts when it ends.
    virtual void setConflictsFound(bool found) = 0;
    // A sync transfer failed (the network, the server, a full disk): its run is to be tried
    // again. Told at once, not through the sync log, whose row a full disk may refuse.
    virtual void transferFailed() = 0;
    // A verified download was kept, staging file and all, for the next run (its folder left
    // for a place not known): the run has not synced everything, and the next one is to come
    // by itself. Any thread.
    virtual void verifiedDownloadKept() = 0;
    // The server answered a sync download that it holds no such file (or folder), with its
    // message: the file's delete, should the server's changes bring it (then no failure, but
    // the run did not bring the server's tree, whose delete comes with the next run), else a
    // failure (the user may not download it, the version is no longer held). Any thread.
    virtual void downloadGoneOnServer(const QString &itemPath, const QString &rid, const QString &message) = 0;

    // Where the folder the snapshot names itemPath was renamed or moved to locally while the
    // run went (an item path), not recorded in the snapshot yet; null when it was not. Any thread.
    virtual QString movedFolderOf(const QString &itemPath) const = 0;

    static void install(TransferSyncHooks *hooks);
    static void uninstall(TransferSyncHooks *hooks);
    static TransferSyncHooks *installed();
};
