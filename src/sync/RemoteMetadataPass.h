#pragma once

#include "LeftOutFolders.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class DbTransaction;
class UserDatabase;

// What one pass of the remote change applier works with, read once on the applier's thread:
// the sync folder and the sync disk's id (by value, from the session), its own connection to
// the user database, and the helpers that turn item paths into local paths. Local paths are
// only ever made through the checked conversion, so a name from the server cannot lead out
// of the sync folder.
class RemoteMetadataPass
{
public:
    RemoteMetadataPass();
    ~RemoteMetadataPass();
    RemoteMetadataPass(const RemoteMetadataPass &) = delete;
    RemoteMetadataPass &operator=(const RemoteMetadataPass &) = delete;

    // A sync folder is set and its database is open.
    bool isReady() const;
    QString syncDir() const { return _syncDir; }
    QString syncDiskId() const { return _syncDiskId; }
    UserDatabase &database() { return *_database; }

    // The local path of an item path; null when it would leave the sync folder.
    QString localPath(const QString &itemPath) const;
    // The item path of a local path inside the sync folder; null otherwise.
    QString itemPathOf(const QString &localPath) const;
    // The folder the walk leaves out (LeftOutFolders) that the folder at folderItemPath is or
    // lies in; null when none. Nothing is placed, changed, moved or removed there on the server's
    // word: it may be another account's sync folder now.
    QString leftOutFolderOf(const QString &folderItemPath) const;
    // Whether the folder was left out and is synced again (LeftOutFolders::isSyncedAgain).
    bool isSyncedAgain(const QString &rid) const { return _leftOut.isSyncedAgain(rid); }
    // Whether the login's local services are there (the change handler's ignore list): the
    // applier changes nothing in the sync folder without them.
    static bool hasLocalServices();
    // The pass is about to change the folder on disk (the step records the change it expects
    // itself): its rows must not wait in a held transaction (commitAfterChange).
    void changeOnDisk() { commitAfterChange(); }
    // The rows held (holdWrites) are to be committed as soon as the current change is
    // applied: a change on disk, or a mapping the server will not send again, is never left
    // without its row by a crash while later rows gather.
    void commitAfterChange() { _commitDue = true; }
    // Whether commitAfterChange() was asked since the last call.
    bool takeCommitDue();

    // The writes from here on wait in one transaction of the pass's connection until
    // commitWrites() (nothing when one is open already, or while writes are deferred): many
    // rows per commit. What the other threads read is the state as of the last commit.
    void holdWrites();
    // A write of the current change (the database writes of the files a pass marks for
    // download, and its log rows): at once, or, while deferred, kept until commitWrites()
    // makes them all in one short transaction. Deferred writes must be ones that no later
    // read of the pass depends on; the write lock is then held only while they go in, not
    // while the pass reads and checks (other threads are writing then).
    using Write = std::function<void(UserDatabase &)>;
    void write(Write write);
    void deferWrites(bool defer) { _deferring = defer; }
    bool defersWrites() const { return _deferring; }
    bool holdsWrites() const { return _heldWrites || !_deferredWrites.isEmpty(); }
    // Commits the held and the deferred writes; true also when there were none.
    bool commitWrites();
    // One row of the sync log, stamped now.
    void writeLog(bool isDir, const QString &itemPath, int state, int flag, const QString &error = QString());

    // Item path helpers: "\" is the sync folder itself.
    static QString rootPath();
    static QString parentItemPath(const QString &itemPath);
    static QString childItemPath(const QString &folderItemPath, const QString &name);
    static QString itemName(const QString &itemPath);

private:
    QString _syncDir;
    QString _syncDiskId;
    std::unique_ptr<UserDatabase> _database;
    LeftOutFolders _leftOut;
    std::unique_ptr<DbTransaction> _heldWrites;
    QList<Write> _deferredWrites;
    bool _deferring = false;
    bool _commitDue = false;
};
