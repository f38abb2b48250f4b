#pragma once

#include "FakeSessionServices.h"
#include "LocalFolderModifier.h"
#include "TestCurrentUser.h"

#include <QStringList>
#include <QTemporaryDir>

// The local half of the sync and transfer tests' fixture: a real temporary sync folder with
// its hidden ".vek" folder and per-user database, a signed-in user and a fake session that
// name it, the modifier of the local tree, and views of the local tree and of the snapshot
// that compare as a user would. The server half joins with the sync-run tests.
//
//     SyncFolderFixture sync;
//     sync.local().create("docs/plan.txt", "v1");
//     QVERIFY(sync.markAllSynced());
//     ... change things, run the engine ...
//     QCOMPARE(sync.snapshotState(), sync.localState());
class SyncFolderFixture
{
public:
    SyncFolderFixture();
    // On an existing (or new) sync folder that outlives the fixture, as a second process of
    // the same client uses it.
    explicit SyncFolderFixture(const QString &syncDir);
    ~SyncFolderFixture();
    SyncFolderFixture(const SyncFolderFixture &) = delete;
    SyncFolderFixture &operator=(const SyncFolderFixture &) = delete;

    bool isValid() const { return _valid; }
    QString syncDir() const { return _syncDir; }
    QString databasePath() const;
    // Local path of a tree path ("docs/plan.txt"); the sync folder for "".
    QString localPath(const QString &path) const { return _local.localPath(path); }
    LocalFolderModifier &local() { return _local; }
    // Makes this fixture's user and session the installed ones (otherwise the last fixture
    // made is): tests of two clients in one process switch before each client's turn.
    void activate();
    FakeSessionServices &session() { return _session; }
    User &user() { return _user.user(); }
    // Signs the user in as the devserver's demo account, on this sync folder, with the server
    // at host; makes the account's cache folder. False when that folder could not be made.
    bool signInAsDemoAccount(const QString &host);

    // Records every item of the local tree as synced: one snapshot row each, with a made-up
    // rid ("r1", ...), its parent's rid, file id, size, checksum and time.
    bool markAllSynced();
    // The rid markAllSynced gave a tree path; empty when none.
    QString ridOf(const QString &path) const { return _rids.value(path); }

    // One line per item, sorted: "d \docs" for a folder, "f \docs\plan.txt 2 <md5>" for a
    // file (item paths; the hidden folder is left out).
    QStringList localState() const;
    QStringList snapshotState() const;

private:
    QTemporaryDir _dir;
    QString _syncDir;
    LocalFolderModifier _local;
    TestCurrentUser _user;
    FakeSessionServices _session;
    QMap<QString, QString> _rids;
    bool _valid = false;
};

// The same views for any folder and database.
QStringList gTestLocalTreeState(const QString &syncDir);
QStringList gTestSnapshotState(const QString &databasePath);
// The state lines a test expects, from short entries: "a.txt=content" is a file with that
// content, "docs/" a folder ("/" between names).
QStringList gTestTreeState(const QStringList &entries);
// The contents of a tree state's files (their size and checksum), sorted: what the user has,
// wherever it lies.
QStringList gTestContentsOf(const QStringList &state);
