// The sync folder of a real login: the login's local services hub makes the sync engine, which
// starts on its own after the login, brings local and server changes across both ways, and
// takes a file saved into the folder up without being asked.

#include "AppPaths.h"
#include "BaseDialog.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExplorerSessionObjects.h"
#include "MetaTypes.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "SyncEngine.h"
#include "SessionTimers.h"
#include "SyncFolderFixture.h"
#include "SyncFolderRelocation.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A file the test wrote, dated well in the past so that the engine does not wait for it to
// settle.
bool writeSettled(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Written out before it is dated: closing would otherwise write it and date it now.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

} // namespace

class TestSessionSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loginsEngineSyncsBothWays();
    void savedFileReachesTheServerByItself();
    void halfMovedFolderIsSettledBeforeTheSync_data();
    void halfMovedFolderIsSettledBeforeTheSync();
    void folderGoneWhileSignedInIsAskedAbout_data();
    void folderGoneWhileSignedInIsAskedAbout();

private:
    // One whole cycle of the engine, started now; true when it finished.
    bool syncNow(SyncEngine *engine);

    SessionFixture _fixture;
};

void TestSessionSync::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    QVERIFY(_fixture.startServer());
}

bool TestSessionSync::syncNow(SyncEngine *engine)
{
    // A run the folder watcher started may have walked before the test's last change: the
    // test's cycle comes after it.
    const auto running = [engine] {
        return engine->state() == SyncEngine::Analysing || engine->state() == SyncEngine::Syncing;
    };
    if (!QTest::qWaitFor([&] { return !running(); }, 60000))
        return false;
    QSignalSpy reports(engine, &SyncEngine::syncProgressChanged);
    // The folder watcher's records of the test's last change may still be on their way: the
    // cycle asked for here walks the whole folder, as "立即同步" after a change is meant to see it.
    engine->setFilterChanged(true);
    engine->triggerTimeout();
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &report : reports) {
                const auto state = report.at(0).value<SyncEngine::State>();
                if (state == SyncEngine::Finished || state == SyncEngine::Paused)
                    return true;
            }
            return false;
        },
        60000)
        && engine->state() == SyncEngine::Finished;
}

void TestSessionSync::loginsEngineSyncsBothWays()
{
    const QString userId = ServerFolderModifier::addAccount(_fixture.server(), QStringLiteral("sessionsync"));
    QVERIFY(!userId.isEmpty());
    ServerFolderModifier remote(_fixture.server(), userId);
    QVERIFY(remote.create(QStringLiteral("from server/old.txt"), "on the server before the login"));

    QVERIFY(_fixture.signIn(QStringLiteral("sessionsync"), QString::fromLatin1(DemoAccounts::Password)));
    UserManager *session = _fixture.session();
    SyncEngine *engine = session->syncEngine();
    QVERIFY(engine);
    // The first cycle starts by itself once the login is complete.
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), SyncEngine::Finished, 60000);
    const QString folder = session->syncDirPath();
    QCOMPARE(gTestLocalTreeState(folder), remote.remoteState());

    QVERIFY(writeSettled(folder + QStringLiteral("/notes/today.txt"), "written on this computer"));
    QVERIFY(syncNow(engine));
    QCOMPARE(remote.remoteState(), gTestLocalTreeState(folder));

    QVERIFY(remote.rename(QStringLiteral("notes/today.txt"), QStringLiteral("yesterday.txt")));
    QVERIFY(remote.remove(QStringLiteral("from server/old.txt")));
    QVERIFY(syncNow(engine));
    QVERIFY(QFile::exists(folder + QStringLiteral("/notes/yesterday.txt")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/from server/old.txt")));
    QCOMPARE(gTestLocalTreeState(folder), remote.remoteState());
}

// The folder watcher sees the save and starts a run: neither "立即同步" (a trigger from the
// test) nor the half-hourly walk is needed.
void TestSessionSync::savedFileReachesTheServerByItself()
{
    // A login of its own: the sync folder of the other test belongs to another account.
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    const QString userId = ServerFolderModifier::addAccount(fixture.server(), QStringLiteral("savedfile"));
    QVERIFY(!userId.isEmpty());
    ServerFolderModifier remote(fixture.server(), userId);
    QVERIFY(remote.create(QStringLiteral("docs/plan.txt"), "on the server before the login"));

    QVERIFY(fixture.signIn(QStringLiteral("savedfile"), QString::fromLatin1(DemoAccounts::Password)));
    UserManager *session = fixture.session();
    SyncEngine *engine = session->syncEngine();
    QVERIFY(engine);
    QVERIFY(SessionTimers::interval(SessionTimers::SyncResync) >= 30 * 60 * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), SyncEngine::Finished, 60000);
    const QString folder = session->syncDirPath();
    QCOMPARE(gTestLocalTreeState(folder), remote.remoteState());

    QVERIFY(writeSettled(folder + QStringLiteral("/docs/saved.txt"), "saved by an editor"));
    QTRY_COMPARE_WITH_TIMEOUT(remote.remoteState(), gTestLocalTreeState(folder), 60000);
    QVERIFY(remote.remoteState().join(QLatin1Char('\n')).contains(QStringLiteral("saved.txt")));
}

void TestSessionSync::halfMovedFolderIsSettledBeforeTheSync_data()
{
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<bool>("rolledBackWhole");
    QTest::newRow("the move is finished") << true << false;
    QTest::newRow("the move is rolled back whole") << false << true;
    QTest::newRow("the folder stays half moved") << false << false;
}

// A folder a killed move left marked holds only part of its entries: the login finishes or
// rolls back the move before anything is synced, and syncs from the folder that holds
// everything; a folder that stays marked is not synced at all.
void TestSessionSync::halfMovedFolderIsSettledBeforeTheSync()
{
    QFETCH(bool, finishes);
    QFETCH(bool, rolledBackWhole);
    // A login of its own: the sync folder of the other tests belongs to another account.
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    const QString oldDir = fixture.syncFolder();
    const QString target = fixture.syncFolder(QStringLiteral("新同步盘"));
    bool marked = true;
    QStringList marksRemoved;
    gAppSetSyncFolderMoveMarks(
        [&](const QString &syncDir) { return marked && syncDir == oldDir ? target : QString(); },
        [&](const QString &dir) { marksRemoved << dir; });
    gAppSetSyncFolderRelocator([&](const QString &from, const QString &to, QString *, const SyncFolderMoveObserver &) {
        if (from != oldDir || to != target)
            return false;
        if (finishes)
            QDir().mkpath(gAppHiddenDirOf(to));
        marked = !(finishes || rolledBackWhole);
        return finishes;
    });
    const auto unregister = qScopeGuard([] {
        gAppSetSyncFolderMoveMarks({}, {});
        gAppSetSyncFolderRelocator({});
    });
    const QString account = QStringLiteral("halfmoved");
    QVERIFY(!ServerFolderModifier::addAccount(fixture.server(), account).isEmpty());
    QSignalSpy failed(fixture.session(), &UserManager::userDidFailLogin);

    const bool signedIn = fixture.signIn(account, QString::fromLatin1(DemoAccounts::Password));

    QCOMPARE(signedIn, finishes || rolledBackWhole);
    if (!signedIn) {
        QCOMPARE(failed.size(), 1);
        const auto error = failed.first().first().value<HTTPErrorSP>();
        QVERIFY(error && error->message().contains(QDir::toNativeSeparators(target)));
        QVERIFY(marksRemoved.isEmpty());
        return;
    }
    UserManager *session = fixture.session();
    QCOMPARE(session->syncDirPath(), finishes ? target : oldDir);
    QCOMPARE(marksRemoved, finishes ? QStringList{oldDir} : QStringList());
    QVERIFY(session->syncEngine());
}

void TestSessionSync::folderGoneWhileSignedInIsAskedAbout_data()
{
    QTest::addColumn<bool>("signInAgain");
    QTest::newRow("later: the folder is put back") << false;
    QTest::newRow("sign in again") << true;
}

// The sync folder goes while signed in (a disk unmounted: an empty folder in its place): the
// engine pauses and the session asks what to do. "稍后" keeps the login, paused, and what the
// session stores in the folder's hidden folder meanwhile (the disk space a run reports, an
// option) never makes it anew; once the folder is back, sync now goes on. "重新登录" ends
// the login as 注销 does, closing its windows, and the next sign-in asks for the folder as at a
// start.
void TestSessionSync::folderGoneWhileSignedInIsAskedAbout()
{
    QFETCH(bool, signInAgain);
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    const QString account = QStringLiteral("foldergone");
    const QString userId = ServerFolderModifier::addAccount(fixture.server(), account);
    QVERIFY(!userId.isEmpty());
    ServerFolderModifier remote(fixture.server(), userId);
    QVERIFY(remote.create(QStringLiteral("kept.txt"), "on the server"));
    QVERIFY(fixture.signIn(account, QString::fromLatin1(DemoAccounts::Password)));
    UserManager *session = fixture.session();
    SyncEngine *engine = session->syncEngine();
    QVERIFY(engine);
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), SyncEngine::Finished, 60000);
    const QString folder = session->syncDirPath();
    const QStringList synced = remote.remoteState();
    QCOMPARE(gTestLocalTreeState(folder), synced);
    // A window of the session, open over the question as the main window is.
    BaseDialog sessionWindow;
    sessionWindow.show();
    QVERIFY(BaseDialog::findDialog(QStringLiteral("BaseDialog")));

    const QString away = folder + QStringLiteral(".away");
    QVERIFY(QDir().rename(folder, away));
    QVERIFY(QDir().mkpath(folder));
    QStringList asked;
    DialogAutoAnswer::Scope answer([&asked, signInAgain](QDialog *box) {
        asked << SessionFixture::messageText(box);
        return int(signInAgain ? QDialog::Accepted : QDialog::Rejected);
    });
    QVERIFY(!syncNow(engine));
    QCOMPARE(engine->state(), SyncEngine::Paused);
    QTRY_VERIFY(!asked.isEmpty());
    QVERIFY2(asked.first().contains(QDir::toNativeSeparators(folder)), qPrintable(asked.first()));
    if (signInAgain) {
        QTRY_COMPARE(session->state(), int(UserManager::LoggedOut));
        QVERIFY(!sessionWindow.isVisible());
        QVERIFY(!BaseDialog::findDialog(QStringLiteral("BaseDialog")));
        QVERIFY(!session->syncEngine());
        QVERIFY(UserManager::isRecordedSyncDirMissing(folder));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.vek")));
        return;
    }
    QCOMPARE(session->state(), int(UserManager::LoggedIn));
    QVERIFY(sessionWindow.isVisible());
    session->updateSyncDiskSpace({{QStringLiteral("total_size"), 1000}, {QStringLiteral("used_size"), 10}}, true);
    session->setOption(QStringLiteral("app/log"), true);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.vek")));

    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QDir().rename(away, folder));
    const int questions = asked.size();
    QVERIFY(syncNow(engine));
    QCOMPARE(asked.size(), questions);
    QCOMPARE(gTestLocalTreeState(folder), synced);
    QCOMPARE(remote.remoteState(), synced);
}

QTEST_MAIN(TestSessionSync)
#include "tst_sessionsync.moc"
