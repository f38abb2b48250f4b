// A sync folder carried to a new place (设置 › 同步设置 › 更改目录) and synced there by a new
// engine, against the devserver: what was synced, sent or changed before the move reaches the
// server once, as the changes the user made, and no other device sees anything more.

#include "AppSettings.h"
#include "CopyFileForChangeSyncDir.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SyncAccount.h"
#include "SyncClient.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "TmpfsMount.h"
#include "UserDatabase.h"

#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const QString kSyncRoute = QStringLiteral("PUT /pda/{uid}/sync");

// Where the client stands with the rotation when the folder is carried away.
enum class Timing {
    Synced,     // a run sent it and applied the server's answer
    AnswerLost, // a run sent it and the server applied it, but its answer never came back
    Unsynced,   // made after the last run
};

// Where the folder goes: nowhere (the control: the client only signs in again), elsewhere on
// its file system (each entry renamed), or to another file system (each entry copied).
enum class Place { Stays, SameFileSystem, OtherFileSystem };

bool renameOnDisk(const QString &from, const QString &to)
{
    // rename(2), as mv does: it replaces the file at to.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Timing)
Q_DECLARE_METATYPE(Place)

class TestMovedSyncFolder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void rotationAroundTheMoveGoesUpAsTheUsersRenames_data();
    void rotationAroundTheMoveGoesUpAsTheUsersRenames();

private:
    void fault(const QVariantMap &rule) { QCOMPARE(_server.admin("fault", rule).value("result").toInt(), 200); }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestMovedSyncFolder::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestMovedSyncFolder::cleanup()
{
    SessionTimers::reset();
    _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestMovedSyncFolder::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestMovedSyncFolder::rotationAroundTheMoveGoesUpAsTheUsersRenames_data()
{
    QTest::addColumn<Timing>("timing");
    QTest::addColumn<Place>("place");
    const QList<QPair<Timing, QString>> timings{{Timing::Synced, "synced"},
                                               {Timing::AnswerLost, "sent, answer lost"},
                                               {Timing::Unsynced, "not yet synced"}};
    const QList<QPair<Place, QString>> places{{Place::Stays, "folder stays (control)"},
                                              {Place::SameFileSystem, "moved on its file system"},
                                              {Place::OtherFileSystem, "moved to another file system"}};
    for (const auto &timing : timings) {
        for (const auto &place : places)
            QTest::newRow(qPrintable(timing.second + ", " + place.second)) << timing.first << place.first;
    }
}

// `mv app.log.1 app.log.2; mv app.log app.log.1; printf … > app.log`, then the client signs out,
// carries its folder to a new place and syncs it there. Before, the move gave every snapshot
// row the file id of whatever lay at the row's path: a rotation not yet recorded went up as
// new versions under the other names, and one the server had taken came back as the server's
// renames of other files, setting the user's files aside or removing them, on every device.
void TestMovedSyncFolder::rotationAroundTheMoveGoesUpAsTheUsersRenames()
{
    QFETCH(Timing, timing);
    QFETCH(Place, place);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QString newParent = elsewhere.path();
    std::unique_ptr<TmpfsMount> otherFileSystem;
    if (place == Place::OtherFileSystem) {
        newParent = elsewhere.filePath("tmpfs");
        QVERIFY(QDir().mkpath(newParent));
        otherFileSystem = std::make_unique<TmpfsMount>(newParent, 16 << 20);
        if (!otherFileSystem->isMounted())
            QSKIP(qPrintable("no second file system: " + otherFileSystem->reason()));
    }

    // The folder at its new place outlives the client's engine, which runs on it.
    std::unique_ptr<SyncFolderFixture> moved;
    SyncClient here;
    QVERIFY(here.open(_server));
    const QStringList synced{"app.log=third lines\n", "app.log.1=second lines\n", "app.log.2=first lines\n",
                             "notes.txt=notes\n"};
    for (const QString &entry : synced) {
        const QString path = entry.section('=', 0, 0);
        QVERIFY(here.folder->local().create(path, entry.section('=', 1).toUtf8()));
        QVERIFY(here.driver->settle(path));
    }
    QVERIFY(here.driver->syncOnce());
    QCOMPARE(here.remote->remoteState(), gTestTreeState(synced));
    SyncFolderFixture otherDevice;
    here.account.signIn(otherDevice);
    auto otherDriver = std::make_unique<SyncRunDriver>(otherDevice);
    QVERIFY(otherDriver->syncOnce());
    QCOMPARE(otherDevice.localState(), gTestTreeState(synced));
    const QString thirdId = here.remote->remoteId("app.log");
    const QString secondId = here.remote->remoteId("app.log.1");

    QVERIFY(renameOnDisk(here.folder->localPath("app.log.1"), here.folder->localPath("app.log.2")));
    QVERIFY(renameOnDisk(here.folder->localPath("app.log"), here.folder->localPath("app.log.1")));
    QVERIFY(here.folder->local().create("app.log", "fourth lines\n"));
    QVERIFY(here.driver->settle("app.log"));
    const QStringList rotated = gTestTreeState(
        {"app.log=fourth lines\n", "app.log.1=third lines\n", "app.log.2=second lines\n", "notes.txt=notes\n"});
    QCOMPARE(here.folder->localState(), rotated);
    if (timing == Timing::Synced) {
        QVERIFY(here.driver->syncOnce());
    } else if (timing == Timing::AnswerLost) {
        // The server applies what the run sends and the connection drops before its answer.
        // (The question for the server's changes that the run asks before a deletion is answered.)
        const QString syncPath = "/pda/" + here.account.userId + "/sync";
        fault({{"path", syncPath}, {"drop", true}});
        fault({{"path", syncPath}, {"delay_ms", 1}, {"times", 1}});
        QVERIFY(!here.driver->syncOnce());
        _server.admin("fault/clear");
    }
    // The server holds the renames unless they were never sent (a file new at a name they free
    // goes up after them).
    QCOMPARE(here.remote->remoteId("app.log.1"), timing == Timing::Unsynced ? secondId : thirdId);
    QCOMPARE(here.folder->localState(), rotated);

    // Signed out: the engine ends and nothing holds the database.
    const QString oldDir = here.folder->syncDir();
    const int revision = UserDatabase(here.folder->databasePath()).syncRevision();
    const QStringList rows = here.folder->snapshotState();
    here.driver.reset();
    UserDatabase::closeFile(here.folder->databasePath());
    SyncFolderFixture *folder = here.folder.get();
    if (place != Place::Stays) {
        const QString newDir = newParent + "/新同步盘";
        CopyFileForChangeSyncDir relocation;
        relocation.setNewSyncDir(newDir);
        QVERIFY2(relocation.start(oldDir), qPrintable(relocation.errorText()));
        CopyFileForChangeSyncDir::removeFinishedJournal(oldDir);
        moved = std::make_unique<SyncFolderFixture>(newDir);
        here.account.signIn(*moved);
        folder = moved.get();
        QCOMPARE(folder->localState(), rotated);
        // The database came along whole: the revision and the rows as they were.
        QCOMPARE(UserDatabase(folder->databasePath()).syncRevision(), revision);
        QCOMPARE(folder->snapshotState(), rows);
    }

    // Signed in again: a new engine syncs the folder where it is now.
    here.driver = std::make_unique<SyncRunDriver>(*folder);
    QVERIFY(here.driver->syncOnce());
    QCOMPARE(folder->localState(), rotated);
    QCOMPARE(here.remote->remoteState(), rotated);
    QCOMPARE(folder->snapshotState(), rotated);
    // Renames of the server's entries, not new versions under other names.
    QCOMPARE(here.remote->remoteId("app.log.1"), thirdId);
    QCOMPARE(here.remote->remoteId("app.log.2"), secondId);
    // Nothing left to send, and the other device gets the rotation and nothing else.
    const qint64 serverRevision = here.remote->revision();
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(here.driver->syncOnce());
    QCOMPARE(_server.requestCount(kSyncRoute), 1);
    QCOMPARE(here.remote->revision(), serverRevision);
    QVERIFY(otherDriver->syncOnce());
    QCOMPARE(otherDevice.localState(), rotated);
    QCOMPARE(here.remote->revision(), serverRevision);
}

QTEST_GUILESS_MAIN(TestMovedSyncFolder)
#include "tst_movedsyncfolder.moc"
