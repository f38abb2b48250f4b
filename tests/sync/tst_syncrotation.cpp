// The engine running as a login runs it (the local services hub with its folder watcher and
// change handler), against the devserver, while the user changes the sync folder: nothing is
// triggered by the test. A sync folder that was away and came back is watched and walked again;
// a name renamed away and taken at once by a new file (log rotation, editors that save by
// renaming the original to a backup name) sends both; and a name freed by a rename or delete is
// free for the file that takes it in the same run.

#include "CacheService.h"

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "DirWatcher.h"
#include "ExplorerSessionObjects.h"
#include "FileSyncLog.h"
#include "HTTPRequestQueue.h"
#include "LeftOutMoves.h"
#include "LogCapture.h"
#include "LoginHubStart.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SessionObjectFactories.h"
#include "SessionTimers.h"
#include "SyncClient.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 60000;
// Long enough for a file to settle and for the follow-up walk the engine arms for it, with
// room for a slow machine; no click of the test shortens it.
constexpr int kBySettlingMs = 30000;
const QString kFinishedText = QStringLiteral("同步已完成");
// Idle time in which a run that starts the next at once would start dozens.
constexpr int kIdleMs = 15000;

// Written this very moment, as a program writes (the fixture's modifier dates its files back).
bool writeNow(const QString &localPath, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(localPath).absolutePath());
    QFile file(localPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

// The lines of a tree state whose names the engine made: numbered ("app(1).log", "a.log(2).1")
// or temporary ("~vek-move-…").
QStringList numberedOrTemporaryNames(const QStringList &state)
{
    static const QRegularExpression engineMade(QStringLiteral("\\(\\d+\\)|~vek-move-"));
    return state.filter(engineMade);
}

bool copyTree(const QString &from, const QString &to)
{
    // As a user restores a backup: content, times and extended attributes kept, new inodes.
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

// A change of the sync folder: a shell line's steps, in order.
struct Step
{
    enum Kind { Rename, Remove, MoveIn, WaitForRun, Write } kind;
    QString path;
    QString to; // the new name of a rename, the content a write leaves
};
using Steps = QList<Step>;

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestSyncRotation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void syncFolderThatCameBackIsWatchedAndWalked_data();
    void syncFolderThatCameBackIsWatchedAndWalked();
    void newFileAtANameRenamedAwayGoesUpByItself_data();
    void newFileAtANameRenamedAwayGoesUpByItself();
    void nameFreedInARunIsFreeForTheFileThatTakesIt_data();
    void nameFreedInARunIsFreeForTheFileThatTakesIt();
    void renameOntoANameTheServerHoldsNeverLoops_data();
    void renameOntoANameTheServerHoldsNeverLoops();

private:
    // A client of an account of its own, its login's hub running with the folder as given.
    bool startHub(SyncClient &client, const QStringList &entries);
    // The hub's engine has ended its cycles and none is due before the resync.
    bool waitUntilQuiet();
    SyncEngine *engine() const { return _hub->syncEngine(); }
    // The sync log's rows of failures and conflicts, "<item path> <state> <text>".
    static QStringList failureRows(SyncClient &client);
    // The item paths of those rows, sorted.
    static QStringList failedItems(SyncClient &client);
    // The user's shell line, a step at a time.
    void runSteps(SyncClient &client, const Steps &steps, LocalFolderModifier &outside, const QString &movedIn);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    std::shared_ptr<CacheService> _hub;
    QTemporaryDir _outside;
};

void TestSyncRotation::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterExplorerSessionObjects();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    QVERIFY(_outside.isValid());
}

void TestSyncRotation::cleanup()
{
    _hub.reset();
    SessionTimers::reset();
    _server.printLogTailIfTestFailed();
}

void TestSyncRotation::cleanupTestCase()
{
    SessionObjectFactories::setCacheServiceFactory(nullptr);
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

bool TestSyncRotation::startHub(SyncClient &client, const QStringList &entries)
{
    if (!client.open(_server))
        return false;
    // The company's filter list, as an administrator keeps it: temporary files stay local.
    _server.admin(QStringLiteral("filter_exts"), {{QStringLiteral("company_id"), client.account.companyId.toLongLong()},
                                                  {QStringLiteral("filter_exts"), QVariantList{QStringLiteral(".tmp")}}});
    for (const QString &entry : entries) {
        const bool made = entry.endsWith(QLatin1Char('/'))
            ? client.folder->local().createFolder(entry.chopped(1))
            : client.folder->local().create(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1).toUtf8());
        if (!made)
            return false;
    }
    client.folder->activate();
    _hub = gTestStartLoginHub(*client.folder, kWaitMs);
    if (!_hub || !waitUntilQuiet())
        return false;
    return client.remote->remoteState() == gTestTreeState(entries);
}

bool TestSyncRotation::waitUntilQuiet()
{
    return QTest::qWaitFor(
        [&] {
            QSignalSpy finished(engine(), &SyncEngine::syncFinished);
            QTest::qWait(1000);
            const qint64 due = engine()->nextCycleDueMs();
            return finished.isEmpty() && engine()->state() == SyncEngine::Finished
                && (due == 0 || due - QDateTime::currentMSecsSinceEpoch() > 60000);
        },
        kWaitMs);
}

QStringList TestSyncRotation::failureRows(SyncClient &client)
{
    // One filter at a time: the database knows no filter of both.
    UserDatabase database(client.folder->databasePath());
    QStringList rows;
    for (const int filter : {SyncLogFailures, SyncLogConflicts}) {
        for (const FileSyncLog &log : database.findFileSyncLogList(filter))
            rows << QStringLiteral("%1 %2 %3").arg(log.item_path).arg(log.state).arg(log.error_desc);
    }
    return rows;
}

QStringList TestSyncRotation::failedItems(SyncClient &client)
{
    QStringList items;
    for (const QString &row : failureRows(client))
        items << row.section(QLatin1Char(' '), 0, 0);
    items.sort();
    return items;
}

void TestSyncRotation::runSteps(SyncClient &client, const Steps &steps, LocalFolderModifier &outside,
                                const QString &movedIn)
{
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Rename:
            QVERIFY(QFile::rename(client.folder->localPath(step.path), client.folder->localPath(step.to)));
            break;
        case Step::Remove:
            QVERIFY(client.folder->local().remove(step.path));
            break;
        case Step::MoveIn:
            QVERIFY(QFile::rename(outside.localPath(movedIn), client.folder->localPath(step.path)));
            break;
        case Step::Write:
            QVERIFY(writeNow(client.folder->localPath(step.path), step.to.toUtf8()));
            break;
        case Step::WaitForRun: {
            // The engine's own run on what the watcher reported so far.
            QSignalSpy finished(engine(), &SyncEngine::syncFinished);
            QVERIFY(finished.wait(kWaitMs));
            QVERIFY(waitUntilQuiet());
            break;
        }
        }
    }
}

void TestSyncRotation::syncFolderThatCameBackIsWatchedAndWalked_data()
{
    QTest::addColumn<bool>("fromACopy");
    QTest::newRow("deleted and put back from a copy") << true;
    QTest::newRow("moved away and back") << false;
}

// The sync folder goes away while the client runs, and the engine pauses (the question's
// "稍后"). The user puts it back, with a file edited meanwhile, and syncs now: the edit goes up,
// and so does a file made afterwards, with no click: the folder there now is watched. Before,
// the walk after 立即同步 looked only at the folders of recorded changes (none: the database
// that would have held them was away), and a folder put back from a copy was never watched
// again, so nothing was sent until a restart.
void TestSyncRotation::syncFolderThatCameBackIsWatchedAndWalked()
{
    QFETCH(bool, fromACopy);
    SyncClient client;
    const auto dropHub = qScopeGuard([&] { _hub.reset(); });
    QVERIFY(startHub(client, {"a.txt=A", "docs/", "docs/b.txt=B"}));
    const QString sync = client.folder->syncDir();
    const QString away = _outside.filePath(QStringLiteral("backup-%1").arg(QTest::currentDataTag()));

    if (fromACopy) {
        QVERIFY(copyTree(sync, away));
        QVERIFY(QDir(sync).removeRecursively());
    } else {
        QVERIFY(QDir().rename(sync, away));
    }
    QSignalSpy unavailable(engine(), &SyncEngine::syncFolderUnavailable);
    engine()->triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(engine()->state(), SyncEngine::Paused, kWaitMs);
    QCOMPARE(unavailable.count(), 1);

    LocalFolderModifier backup(away);
    QVERIFY(backup.write("docs/b.txt", "B edited while the folder was away"));
    // Whatever the watcher makes of the edit, it has done so while the folder was away.
    bool read = false;
    _hub->folderWatcher()->afterPendingNotifications(this, [&read] { read = true; });
    QTRY_VERIFY_WITH_TIMEOUT(read, kWaitMs);
    if (fromACopy) {
        QVERIFY(copyTree(away, sync));
        QVERIFY(QDir(away).removeRecursively());
    } else {
        QVERIFY(QDir().rename(away, sync));
    }
    // 立即同步.
    engine()->triggerTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), client.folder->localState(), kWaitMs);
    QVERIFY(client.folder->localState().contains(
        gTestTreeState({"docs/b.txt=B edited while the folder was away"}).constLast()));

    QVERIFY(waitUntilQuiet());
    QVERIFY(writeNow(client.folder->localPath("made afterwards.txt"), "new"));
    QVERIFY(writeNow(client.folder->localPath("docs/c.txt"), "new in a folder"));
    const QStringList expected = gTestTreeState({"a.txt=A", "docs/", "docs/b.txt=B edited while the folder was away",
                                                 "docs/c.txt=new in a folder", "made afterwards.txt=new"});
    QCOMPARE(client.folder->localState(), expected);
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), expected, kBySettlingMs);
    QVERIFY(waitUntilQuiet());
    QCOMPARE(client.folder->snapshotState(), expected);
    QCOMPARE(engine()->currentText(), kFinishedText);
}

void TestSyncRotation::newFileAtANameRenamedAwayGoesUpByItself_data()
{
    QTest::addColumn<QString>("folder"); // where the log lies ("" the top of the folder)
    QTest::newRow("log rotation") << QString();
    QTest::newRow("log rotation in a folder") << QStringLiteral("logs/");
}

// `mv x.log x.log.1 && printf new > x.log` while the client runs: the walk sends the rename and
// leaves the new x.log to settle; the follow-up walk the engine arms for it takes it up, with no
// click. Before, the server's answer to the rename dropped the unsynced row of the old name (the
// new file's), and the follow-up walk walked nothing: x.log stayed off the server until a
// restart, and the page said 同步已完成.
void TestSyncRotation::newFileAtANameRenamedAwayGoesUpByItself()
{
    QFETCH(QString, folder);
    SyncClient client;
    const auto dropHub = qScopeGuard([&] { _hub.reset(); });
    QStringList entries{folder + "x.log=old lines\n", "other.txt=O"};
    if (!folder.isEmpty())
        entries.prepend(folder);
    QVERIFY(startHub(client, entries));

    QVERIFY(QFile::rename(client.folder->localPath(folder + "x.log"), client.folder->localPath(folder + "x.log.1")));
    QVERIFY(writeNow(client.folder->localPath(folder + "x.log"), "new\n"));
    entries.removeOne(folder + "x.log=old lines\n");
    entries << folder + "x.log.1=old lines\n" << folder + "x.log=new\n";
    const QStringList expected = gTestTreeState(entries);
    QCOMPARE(client.folder->localState(), expected);
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), expected, kBySettlingMs);
    QVERIFY(waitUntilQuiet());
    QCOMPARE(client.folder->snapshotState(), expected);
    QCOMPARE(failureRows(client), QStringList());
    QCOMPARE(engine()->currentText(), kFinishedText);
}

void TestSyncRotation::nameFreedInARunIsFreeForTheFileThatTakesIt_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("expected");
    // `mv x.log x.log.1 && mv ~/old.txt x.log`: a settled file moved in.
    QTest::newRow("renamed away, a file moved in") << Steps{{Step::Rename, "x.log", "x.log.1"}, {Step::MoveIn, "x.log", {}}}
                                                   << QStringList{"a.txt=A", "b.txt=B", "x.log.1=old lines",
                                                                  "x.log=moved in"};
    QTest::newRow("deleted, a file moved in") << Steps{{Step::Remove, "x.log", {}}, {Step::MoveIn, "x.log", {}}}
                                              << QStringList{"a.txt=A", "b.txt=B", "x.log=moved in"};
    // a and b change places through a name the filter leaves out, a run falling between the steps.
    QTest::newRow("3-cycle through a filtered name, a run after the first step")
        << Steps{{Step::Rename, "a.txt", "a.tmp"}, {Step::WaitForRun, {}, {}}, {Step::Rename, "b.txt", "a.txt"},
                 {Step::Rename, "a.tmp", "b.txt"}}
        << QStringList{"a.txt=B", "b.txt=A", "x.log=old lines"};
    QTest::newRow("3-cycle through a filtered name, a run after the second step")
        << Steps{{Step::Rename, "a.txt", "a.tmp"}, {Step::Rename, "b.txt", "a.txt"}, {Step::WaitForRun, {}, {}},
                 {Step::Rename, "a.tmp", "b.txt"}}
        << QStringList{"a.txt=B", "b.txt=A", "x.log=old lines"};
}

// Promise: every change a walk found reaches the server in that run. A new file that takes a
// name the same run frees on the server (by a rename or a delete) goes up after that step, not
// before it. Before, its upload went first and was refused (服务器上已有同名文件), with no row,
// the page said 同步已完成, and the file stayed off the server; and a rename to a name the sync
// leaves out started no run at all.
void TestSyncRotation::nameFreedInARunIsFreeForTheFileThatTakesIt()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, expected);
    SyncClient client;
    const auto dropHub = qScopeGuard([&] { _hub.reset(); });
    QVERIFY(startHub(client, {"a.txt=A", "b.txt=B", "x.log=old lines"}));
    LocalFolderModifier outside(_outside.path());
    const QString movedIn = QStringLiteral("old-%1.txt").arg(QTest::currentDataTag());
    QVERIFY(outside.create(movedIn, "moved in"));
    const LogCapture log;

    runSteps(client, steps, outside, movedIn);
    if (QTest::currentTestFailed())
        return;
    const QStringList expectedState = gTestTreeState(expected);
    QCOMPARE(client.folder->localState(), expectedState);
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), expectedState, kBySettlingMs);
    QVERIFY(waitUntilQuiet());
    QCOMPARE(client.remote->remoteState(), expectedState);
    QCOMPARE(client.folder->snapshotState(), expectedState);
    QCOMPARE(failureRows(client), QStringList());
    QCOMPARE(engine()->currentText(), kFinishedText);
    // Not even refused once on the way, to be taken up a cycle later as a conflict.
    QVERIFY(!log.contains(QStringLiteral("服务器上已有同名文件")));
}

void TestSyncRotation::renameOntoANameTheServerHoldsNeverLoops_data()
{
    QTest::addColumn<QStringList>("entries");
    // What a colleague puts on the server meanwhile, not brought down here yet.
    QTest::addColumn<QStringList>("colleagues");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("expectedLocal");
    QTest::addColumn<QStringList>("expectedRemote");
    // The item paths of the sync log's rows of failures and conflicts.
    QTest::addColumn<QStringList>("failedItems");

    // `mv app.log app.log.1 && printf 'new\n' > app.log`.
    const Steps rotation{{Step::Rename, "app.log", "app.log.1"}, {Step::Write, "app.log", "new\n"}};
    // logrotate's chain: the oldest name first, then the log, then a new log.
    const Steps chain{{Step::Rename, "app.log.1", "app.log.2"}, {Step::Rename, "app.log", "app.log.1"},
                      {Step::Write, "app.log", "new\n"}};
    QTest::newRow("control: rotation onto a free name")
        << QStringList{"app.log=L0\n"} << QStringList{} << rotation << QStringList{"app.log.1=L0\n", "app.log=new\n"}
        << QStringList{"app.log.1=L0\n", "app.log=new\n"} << QStringList{};
    QTest::newRow("control: rotation chain")
        << QStringList{"app.log.1=L1\n", "app.log=L0\n"} << QStringList{} << chain
        << QStringList{"app.log.1=L0\n", "app.log.2=L1\n", "app.log=new\n"}
        << QStringList{"app.log.1=L0\n", "app.log.2=L1\n", "app.log=new\n"} << QStringList{};
    // The renamed log keeps its place here, the colleague's file stays on the server, and the
    // new log waits behind the old one's name.
    QTest::newRow("rotation onto a colleague's file not brought down")
        << QStringList{"app.log=L0\n"} << QStringList{"app.log.1=C\n"} << rotation
        << QStringList{"app.log.1=L0\n", "app.log=new\n"} << QStringList{"app.log.1=C\n", "app.log=L0\n"}
        << QStringList{"\\app.log.1"};
    // The head of the chain meets the colleague's file; the rest of the chain waits behind it.
    QTest::newRow("rotation chain onto a colleague's file not brought down")
        << QStringList{"app.log.1=L1\n", "app.log=L0\n"} << QStringList{"app.log.2=C\n"} << chain
        << QStringList{"app.log.1=L0\n", "app.log.2=L1\n", "app.log=new\n"}
        << QStringList{"app.log.1=L1\n", "app.log.2=C\n", "app.log=L0\n"} << QStringList{"\\app.log.2"};
}

// A program rotates its log while the client runs. The chain of renames goes up in the order
// that frees each name before it is taken. Where the server holds a new name for an item this
// client has not brought down, the renamed file keeps its place here and waits, with one row
// that names it, for the retry; nothing is set aside, put back or given a numbered name, and
// no run starts the next at once. Before, the file was set aside and put back beside its old
// name under a numbered one (app(1).log, app.log(1).1), which then went up as the user's
// rename, with no row.
void TestSyncRotation::renameOntoANameTheServerHoldsNeverLoops()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, colleagues);
    QFETCH(Steps, steps);
    QFETCH(QStringList, expectedLocal);
    QFETCH(QStringList, expectedRemote);
    QFETCH(QStringList, failedItems);
    SyncClient client;
    const auto dropHub = qScopeGuard([&] { _hub.reset(); });
    QVERIFY(startHub(client, entries));
    for (const QString &entry : qAsConst(colleagues)) {
        const QString path = entry.section(QLatin1Char('='), 0, 0);
        QVERIFY(client.remote->create(path, entry.section(QLatin1Char('='), 1).toUtf8()));
    }
    LocalFolderModifier outside(_outside.path());

    runSteps(client, steps, outside, QString());
    if (QTest::currentTestFailed())
        return;
    const QStringList expectedLocalState = gTestTreeState(expectedLocal);
    const QStringList expectedRemoteState = gTestTreeState(expectedRemote);
    QTRY_COMPARE_WITH_TIMEOUT(client.remote->remoteState(), expectedRemoteState, kBySettlingMs);
    QTRY_COMPARE_WITH_TIMEOUT(this->failedItems(client), failedItems, kBySettlingMs);
    QCOMPARE(numberedOrTemporaryNames(client.folder->localState()), QStringList());
    QCOMPARE(client.folder->localState(), expectedLocalState);

    // A stretch of idle time: a retry at most (a run of two sync requests), never a run after
    // each run.
    QVERIFY(_server.resetRequestCounts());
    QSignalSpy finished(engine(), &SyncEngine::syncFinished);
    QTest::qWait(kIdleMs);
    QVERIFY2(finished.count() <= 2, qPrintable(QStringLiteral("%1 runs").arg(finished.count())));
    const int syncRequests = _server.requestCount(QStringLiteral("PUT /pda/{uid}/sync"));
    QVERIFY2(syncRequests <= 4, qPrintable(QStringLiteral("%1 sync requests").arg(syncRequests)));

    QCOMPARE(numberedOrTemporaryNames(client.remote->remoteState()), QStringList());
    QCOMPARE(client.remote->remoteState(), expectedRemoteState);
    QCOMPARE(client.folder->localState(), expectedLocalState);
    QCOMPARE(this->failedItems(client), failedItems);
    if (failedItems.isEmpty()) {
        QCOMPARE(client.folder->snapshotState(), expectedLocalState);
    } else {
        // The row says why, and the page that the sync has not finished.
        const QString row = failureRows(client).constFirst();
        QVERIFY2(row.endsWith(LeftOutMoves::nameHeldOnServerNote()), qPrintable(row));
        QVERIFY(engine()->failuresLeft());
    }
}

QTEST_GUILESS_MAIN(TestSyncRotation)
#include "tst_syncrotation.moc"
