// The names the sync engine gives items while it sets them aside or passes a swap through
// (~vek-move-…) are its own: recorded before they are used, gone by the end of the run that
// made them on every device, never sent as a user's change, and the trees of two clients of
// one account and the server converge around them. A client killed while an item is set
// aside finishes in its next process.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "DyingChildProcess.h"
#include "HTTPRequestQueue.h"
#include "LocalFolderModifier.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kTemporaryPrefix = QStringLiteral("~vek-move-");

// Items the test renames or moves, "from>to" with "/" between names, in their order.
using Renames = QStringList;

bool applyRenames(const QString &syncDir, const Renames &renames)
{
    for (const QString &rename : renames) {
        if (!QDir().rename(syncDir + "/" + rename.section('>', 0, 0), syncDir + "/" + rename.section('>', 1)))
            return false;
    }
    return true;
}

// The lines of a tree state that name a temporary name of the engine.
QStringList temporaryNames(const QStringList &state)
{
    return state.filter(kTemporaryPrefix);
}



} // namespace

class TestSyncTempNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void killedWhileAnItemIsSetAsideFinishesInTheNextProcess_data();
    void killedWhileAnItemIsSetAsideFinishesInTheNextProcess();
    void swapWhoseFinalStepTheServerLeavesOutConverges_data();
    void swapWhoseFinalStepTheServerLeavesOutConverges();
    void killedBeforeTheReplyOfASwapIsAppliedConverges_data();
    void killedBeforeTheReplyOfASwapIsAppliedConverges();
    void itemOfACycleMovedOutOfAFolderTheServerDeletedGoesUp_data();
    void itemOfACycleMovedOutOfAFolderTheServerDeletedGoesUp();

private:
    struct Client
    {
        std::unique_ptr<SyncFolderFixture> folder;
        std::unique_ptr<SyncRunDriver> driver;
    };
    void addClient(Client &client, const SyncAccount &account, const QString &syncDir = QString());
    // The entries ("a.txt=content", "docs/") made in the client's folder, files settled.
    static bool create(Client &client, const QStringList &entries);
    // The server, the client's folder and its snapshot hold expected, and no side holds a
    // temporary name.
    void verifyConverged(ServerFolderModifier &remote, Client &client, const QStringList &expected);
    // A sync cycle of the account in a process of its own, killed at the count-th call of the
    // kill shim's step (VEK_KILL_AFTER) on a path in the sync folder outside its ".vek"; true
    // when it died there.
    // whileHeld, when given, runs while the server holds the cycle's second sync request (its
    // swap, after it asked for the server's changes); false when it failed.
    bool runKilled(const SyncAccount &account, const QString &syncDir, const char *step, int count,
                   const std::function<bool()> &whileHeld = {});

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestSyncTempNames::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestSyncTempNames::cleanup()
{
    _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestSyncTempNames::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestSyncTempNames::addClient(Client &client, const SyncAccount &account, const QString &syncDir)
{
    client.folder = syncDir.isEmpty() ? std::make_unique<SyncFolderFixture>() : std::make_unique<SyncFolderFixture>(syncDir);
    account.signIn(*client.folder);
    client.driver = std::make_unique<SyncRunDriver>(*client.folder);
}

bool TestSyncTempNames::create(Client &client, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = entry.section('=', 0, 0);
        const bool made = entry.endsWith('/')
            ? client.folder->local().createFolder(entry.chopped(1))
            : client.folder->local().create(path, entry.section('=', 1).toUtf8()) && client.driver->settle(path);
        if (!made)
            return false;
    }
    return true;
}

void TestSyncTempNames::verifyConverged(ServerFolderModifier &remote, Client &client, const QStringList &expected)
{
    const QStringList server = remote.remoteState();
    const QStringList local = client.folder->localState();
    const QStringList snapshot = client.folder->snapshotState();
    QCOMPARE(temporaryNames(server), QStringList());
    QCOMPARE(temporaryNames(local), QStringList());
    QCOMPARE(temporaryNames(snapshot), QStringList());
    QCOMPARE(server, expected);
    QCOMPARE(local, expected);
    QCOMPARE(snapshot, expected);
}

bool TestSyncTempNames::runKilled(const SyncAccount &account, const QString &syncDir, const char *step, int count,
                                  const std::function<bool()> &whileHeld)
{
    const QString syncPath = "/pda/" + account.userId + "/sync";
    const int before = _server.requestCount("PUT /pda/{uid}/sync");
    // The newest rule goes first: the question passes, the swap waits.
    if (whileHeld
        && (_server.admin("fault", {{"path", syncPath}, {"method", "PUT"}, {"delay_ms", 5000}, {"times", 1}})
                    .value("result")
                    .toInt()
                != 200
            || _server.admin("fault", {{"path", syncPath}, {"method", "PUT"}, {"delay_ms", 1}, {"times", 1}})
                    .value("result")
                    .toInt()
                != 200))
        return false;
    DyingChildProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", VEK_KILL_SHIM);
    environment.insert("VEK_KILL_MARKER", syncDir + "/");
    environment.insert("VEK_KILL_IGNORE", "/.vek/");
    environment.insert("VEK_KILL_AFTER", QString::fromLatin1(step));
    environment.insert("VEK_KILL_COUNT", QString::number(count));
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.setStandardOutputFile(QFileInfo(syncDir).path() + "/driver.log", QIODevice::Append);
    driver.start(QCoreApplication::applicationDirPath() + "/sync_driver",
                 {_server.host(), syncDir, account.username, account.userId, account.syncDiskId});
    if (!driver.waitForStarted())
        return false;
    if (whileHeld
        && (!QTest::qWaitFor([&] { return _server.requestCount("PUT /pda/{uid}/sync") >= before + 2; }, 60000)
            || !whileHeld()))
        return false;
    return QTest::qWaitFor([&] { return driver.state() == QProcess::NotRunning; }, 120000)
        && driver.exitStatus() == QProcess::CrashExit;
}

void TestSyncTempNames::killedWhileAnItemIsSetAsideFinishesInTheNextProcess_data()
{
    // The synced tree, the swap a colleague makes (through a name of his own, "t"), what every
    // side holds after, and the rename in this client's sync folder after which its process
    // is killed: the first sets an item aside for the other, the second puts that other in
    // its place, the third the item set aside in its own.
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<Renames>("swap");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("killedAfter");
    const struct
    {
        const char *name;
        QStringList base;
        Renames swap;
        QStringList expected;
    } swaps[] = {
        {"two files", {"a.txt=alpha", "b.txt=bravo"}, {"a.txt>t", "b.txt>a.txt", "t>b.txt"},
         {"a.txt=bravo", "b.txt=alpha"}},
        {"two folders", {"x/", "x/a.txt=ex", "y/", "y/b.txt=why"}, {"x>t", "y>x", "t>y"},
         {"x/", "x/b.txt=why", "y/", "y/a.txt=ex"}},
    };
    for (const auto &swap : swaps) {
        for (int rename = 1; rename <= 3; ++rename)
            QTest::addRow("%s, killed after rename %d", swap.name, rename)
                << swap.base << swap.swap << swap.expected << rename;
    }
}

// Promise: the client's own temporary names — a client killed right after it set an item
// aside for another that takes its place (or later in the swap) never takes the temporary
// name for a rename of the user's: its next process puts the item back, and the colleague's
// swap reaches it as made; no device ever shows the temporary name.
void TestSyncTempNames::killedWhileAnItemIsSetAsideFinishesInTheNextProcess()
{
    QFETCH(QStringList, base);
    QFETCH(Renames, swap);
    QFETCH(QStringList, expected);
    QFETCH(int, killedAfter);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    Client colleague;
    addClient(colleague, account);
    {
        Client first;
        addClient(first, account, syncDir);
        QVERIFY(create(first, base));
        QVERIFY(first.driver->syncOnce());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(colleague.driver->syncOnce());
    QVERIFY(applyRenames(colleague.folder->syncDir(), swap));
    QVERIFY(colleague.driver->syncOnce());
    const QStringList expectedState = gTestTreeState(expected);
    QCOMPARE(remote.remoteState(), expectedState);

    QVERIFY(runKilled(account, syncDir, "rename", killedAfter));
    // Killed in the middle of the swap: an item under the temporary name, unless the last step
    // had been made.
    if (killedAfter < 3)
        QVERIFY(!temporaryNames(gTestLocalTreeState(syncDir)).isEmpty());

    Client again;
    addClient(again, account, syncDir);
    for (int run = 0; run < 3; ++run) {
        QVERIFY(again.driver->syncOnce());
        verifyConverged(remote, again, expectedState);
    }
    QCOMPARE(account.recycleBin(_server), QStringList());
    QVERIFY(colleague.driver->syncOnce());
    QCOMPARE(colleague.folder->localState(), expectedState);
}

void TestSyncTempNames::swapWhoseFinalStepTheServerLeavesOutConverges_data()
{
    // The synced tree, the swap this client makes while a colleague makes his (each through a
    // name of his own, "t"), the colleague's first.
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<Renames>("mine");
    QTest::addColumn<Renames>("colleagues");
    const QStringList three{"a.txt=alpha", "b.txt=bravo", "c.txt=charlie"};
    QTest::newRow("two swaps sharing a file") << three << Renames{"a.txt>t", "b.txt>a.txt", "t>b.txt"}
                                              << Renames{"b.txt>t", "c.txt>b.txt", "t>c.txt"};
    QTest::newRow("the same swap made twice") << three << Renames{"a.txt>t", "b.txt>a.txt", "t>b.txt"}
                                              << Renames{"a.txt>t", "b.txt>a.txt", "t>b.txt"};
    QTest::newRow("a cycle of three against a swap")
        << three << Renames{"a.txt>t", "c.txt>a.txt", "b.txt>c.txt", "t>b.txt"}
        << Renames{"a.txt>t", "b.txt>a.txt", "t>b.txt"};
    const QStringList folders{"x/", "x/a.txt=ex", "y/", "y/b.txt=why", "z/", "z/c.txt=zed"};
    QTest::newRow("two swaps of folders sharing a folder")
        << folders << Renames{"x>t", "y>x", "t>y"} << Renames{"y>t", "z>y", "t>z"};
}

// Promise: the client's own temporary names — a swap passes through a temporary name on the
// server, and when the server leaves out a final step (a colleague's swap took the place
// meanwhile) the item does not keep the temporary name: it takes its own name, or a free
// one, in the same run; the trees converge, each content once, with nothing left to send.
void TestSyncTempNames::swapWhoseFinalStepTheServerLeavesOutConverges()
{
    QFETCH(QStringList, base);
    QFETCH(Renames, mine);
    QFETCH(Renames, colleagues);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    Client a;
    Client b;
    addClient(a, account);
    addClient(b, account);
    QVERIFY(create(a, base));
    QVERIFY(a.driver->syncOnce());
    QVERIFY(b.driver->syncOnce());

    QVERIFY(applyRenames(b.folder->syncDir(), colleagues));
    QVERIFY(b.driver->syncOnce());
    QVERIFY(applyRenames(a.folder->syncDir(), mine));
    QVERIFY(a.driver->syncOnce());
    // In the run that made it, on every side.
    QCOMPARE(temporaryNames(remote.remoteState()), QStringList());
    QCOMPARE(temporaryNames(a.folder->localState()), QStringList());
    QCOMPARE(temporaryNames(a.folder->snapshotState()), QStringList());
    for (int run = 0; run < 2; ++run) {
        QVERIFY(a.driver->syncOnce());
        QVERIFY(b.driver->syncOnce());
    }
    const QStringList server = remote.remoteState();
    QCOMPARE(gTestContentsOf(server), gTestContentsOf(gTestTreeState(base)));
    verifyConverged(remote, a, server);
    QCOMPARE(b.folder->localState(), server);
    QCOMPARE(b.folder->snapshotState(), server);
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(a.driver->syncOnce());
    QVERIFY(b.driver->syncOnce());
    for (const QString &request : _server.requestQueries("PUT /pda/{uid}/sync"))
        QVERIFY2(request.contains("body.change_set=[]"), qPrintable(request));
    QCOMPARE(remote.remoteState(), server);
}

void TestSyncTempNames::killedBeforeTheReplyOfASwapIsAppliedConverges_data()
{
    // The synced tree, the swap this client makes while a colleague makes his (each through a
    // name of his own, "t"), the colleague's first; the server leaves out the final step of
    // this client's, and holds an item under the temporary name. The client's process is
    // killed after the given rename in its sync folder while it applies the reply: the first
    // puts back an item whose move the server left out, the third and fourth come after the
    // item took the server's temporary name here.
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<Renames>("mine");
    QTest::addColumn<Renames>("colleagues");
    QTest::addColumn<int>("killedAfter");
    const struct
    {
        const char *name;
        QStringList base;
        Renames mine;
        Renames colleagues;
    } swaps[] = {
        {"two swaps sharing a file", {"a.txt=alpha", "b.txt=bravo", "c.txt=charlie"},
         {"a.txt>t", "b.txt>a.txt", "t>b.txt"}, {"b.txt>t", "c.txt>b.txt", "t>c.txt"}},
        {"two swaps of folders sharing a folder", {"x/", "x/a.txt=ex", "y/", "y/b.txt=why", "z/", "z/c.txt=zed"},
         {"x>t", "y>x", "t>y"}, {"y>t", "z>y", "t>z"}},
    };
    for (const auto &swap : swaps) {
        for (int rename : {1, 3, 4})
            QTest::addRow("%s, killed after rename %d", swap.name, rename)
                << swap.base << swap.mine << swap.colleagues << rename;
    }
}

// Promise: the client's own temporary names — a client killed after its sync request went out
// and before it applied the reply, whose swap's final step the server left out, does not
// leave the item under the temporary name the server gave it: its next process, which knows
// no walk of that request, renames it in its run; the trees converge, each content once.
void TestSyncTempNames::killedBeforeTheReplyOfASwapIsAppliedConverges()
{
    QFETCH(QStringList, base);
    QFETCH(Renames, mine);
    QFETCH(Renames, colleagues);
    QFETCH(int, killedAfter);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    QTemporaryDir dir;
    const QString syncDir = dir.filePath("sync");
    Client colleague;
    addClient(colleague, account);
    {
        Client first;
        addClient(first, account, syncDir);
        QVERIFY(create(first, base));
        QVERIFY(first.driver->syncOnce());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(colleague.driver->syncOnce());
    QVERIFY(applyRenames(colleague.folder->syncDir(), colleagues));
    QVERIFY(applyRenames(syncDir, mine));

    // The colleague's swap reaches the server after this client asked for the server's
    // changes and before its own swap does.
    QVERIFY(runKilled(account, syncDir, "rename", killedAfter, [&] { return colleague.driver->syncOnce(); }));
    QVERIFY(!temporaryNames(remote.remoteState()).isEmpty());

    Client again;
    addClient(again, account, syncDir);
    QVERIFY(again.driver->syncOnce());
    const QStringList server = remote.remoteState();
    QCOMPARE(gTestContentsOf(server), gTestContentsOf(gTestTreeState(base)));
    verifyConverged(remote, again, server);
    for (int run = 0; run < 2; ++run) {
        QVERIFY(again.driver->syncOnce());
        verifyConverged(remote, again, server);
    }
    QCOMPARE(account.recycleBin(_server), QStringList());
    QVERIFY(colleague.driver->syncOnce());
    QCOMPARE(colleague.folder->localState(), server);
}

void TestSyncTempNames::itemOfACycleMovedOutOfAFolderTheServerDeletedGoesUp_data()
{
    // The synced tree, what this client moves while a colleague deletes the folder G, and
    // what every side holds after.
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<Renames>("moves");
    QTest::addColumn<QStringList>("expected");
    const QStringList base{"F/", "F/x.txt=ef", "G/", "G/x.txt=gee"};
    QTest::newRow("two files swapped between the folders")
        << base << Renames{"F/x.txt>t", "G/x.txt>F/x.txt", "t>G/x.txt"}
        << QStringList{"F/", "F/x.txt=gee", "G/", "G/x.txt=ef"};
    QTest::newRow("control: a file moved out, none in")
        << base << Renames{"G/x.txt>F/y.txt"} << QStringList{"F/", "F/x.txt=ef", "F/y.txt=gee"};
    QTest::newRow("a cycle of three through the folder")
        << QStringList{"F/", "F/x.txt=ef", "F/y.txt=why", "G/", "G/x.txt=gee"}
        << Renames{"F/x.txt>t", "G/x.txt>F/x.txt", "F/y.txt>G/x.txt", "t>F/y.txt"}
        << QStringList{"F/", "F/x.txt=gee", "F/y.txt=ef", "G/", "G/x.txt=why"};
}

// An item moved out of a folder the server deleted meanwhile goes up at its new place, also
// when it is part of a cycle whose other items move into that folder: no content is lost, no
// content is doubled, and nothing is left in conflict.
void TestSyncTempNames::itemOfACycleMovedOutOfAFolderTheServerDeletedGoesUp()
{
    QFETCH(QStringList, base);
    QFETCH(Renames, moves);
    QFETCH(QStringList, expected);
    const SyncAccount account = SyncAccount::create(_server);
    ServerFolderModifier remote(_server, account.userId);
    Client a;
    Client b;
    addClient(a, account);
    addClient(b, account);
    QVERIFY(create(a, base));
    QVERIFY(a.driver->syncOnce());
    QVERIFY(b.driver->syncOnce());

    QVERIFY(b.folder->local().remove("G"));
    QVERIFY(b.driver->syncOnce());
    QVERIFY(applyRenames(a.folder->syncDir(), moves));
    const QStringList expectedState = gTestTreeState(expected);
    for (int run = 0; run < 3; ++run)
        QVERIFY(a.driver->syncOnce());
    verifyConverged(remote, a, expectedState);
    QCOMPARE(a.driver->reports().constLast().text, QString::fromUtf8("同步已完成"));
    QVERIFY(b.driver->syncOnce());
    QCOMPARE(b.folder->localState(), expectedState);
}

QTEST_GUILESS_MAIN(TestSyncTempNames)
#include "tst_synctempnames.moc"
