// Two clients of one account against the devserver: a move made on one client onto a place
// the other client changed meanwhile reaches the server with the ids of what it moved, keeps
// what the other client made, and converges in one run; and a download the server refuses
// for another cause than the file's delete is a failure with its row.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "FileSyncLog.h"
#include "HTTPRequestQueue.h"
#include "LocalFolderModifier.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "SyncAccount.h"
#include "SyncClient.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"
#include "UserDatabase.h"

#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const QString kSyncRoute = QStringLiteral("PUT /pda/{uid}/sync");

// The failures the sync log lists, as "item path: reason".
QStringList loggedFailures(const QString &databasePath)
{
    QStringList failures;
    UserDatabase database(databasePath);
    for (const FileSyncLog &log : database.findFileSyncLogList(SyncLogFailures))
        failures << log.item_path + QStringLiteral(": ") + log.error_desc;
    return failures;
}

// The requests of transfers (upload questions, download details, blocks) the server answered.
QStringList transferRoutes(const QVariantMap &counts)
{
    return counts.keys().filter(QStringLiteral("/fcommon/"));
}

bool renameOnDisk(const QString &from, const QString &to)
{
    // rename(2), as mv -T does: it replaces an empty folder or a file at to.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

class TestSyncMoves : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void moveOntoAPlaceTheColleagueChangedKeepsBoth_data();
    void moveOntoAPlaceTheColleagueChangedKeepsBoth();
    void downloadRefusedForAnotherCauseIsAFailure_data();
    void downloadRefusedForAnotherCauseIsAFailure();

private:
    // The colleague: a second client of the account of client, with its own sync folder.
    static std::unique_ptr<SyncClient> secondClientOf(const SyncClient &client);
    // The entries ("path=content", "folder/") made in the client's folder, files settled.
    static bool create(SyncClient &client, const QStringList &entries);
    void fault(const QVariantMap &rule) { QCOMPARE(_server.admin("fault", rule).value("result").toInt(), 200); }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};

void TestSyncMoves::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestSyncMoves::cleanup()
{
    _server.admin("fault/clear");
    _server.printLogTailIfTestFailed();
}

void TestSyncMoves::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

std::unique_ptr<SyncClient> TestSyncMoves::secondClientOf(const SyncClient &client)
{
    auto second = std::make_unique<SyncClient>();
    second->account = client.account;
    second->folder = std::make_unique<SyncFolderFixture>();
    second->account.signIn(*second->folder);
    second->driver = std::make_unique<SyncRunDriver>(*second->folder);
    return second;
}

bool TestSyncMoves::create(SyncClient &client, const QStringList &entries)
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

void TestSyncMoves::moveOntoAPlaceTheColleagueChangedKeepsBoth_data()
{
    // The synced tree; what the colleague changes and syncs first (a new file "path=content",
    // or a new version "path=content" of a synced file); the rename(2) made here meanwhile
    // ("from>to"); what every side holds after; the items ("before>after") that keep their
    // server entries; and what the server's recycle bin may hold after.
    QTest::addColumn<QStringList>("synced");
    QTest::addColumn<QString>("colleague");
    QTest::addColumn<QString>("move");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("sameItems");
    QTest::addColumn<QStringList>("bin");
    const QStringList folders{"ep/", "ep/p1.txt=one", "ep/sub/", "ep/sub/p2.txt=two", "ed/", "ed/empty/",
                              "ed/keep.txt=keep"};
    // The folder's content moves into the folder the colleague filled, which keeps its entry;
    // the moved folder's own entry is left empty and goes.
    QTest::newRow("folder renamed onto an empty folder the colleague fills")
        << folders << "ed/empty/colleague.txt=the colleague's file" << "ep>ed/empty"
        << QStringList{"ed/", "ed/keep.txt=keep", "ed/empty/", "ed/empty/colleague.txt=the colleague's file",
                       "ed/empty/p1.txt=one", "ed/empty/sub/", "ed/empty/sub/p2.txt=two"}
        << QStringList{"ed/empty>ed/empty", "ep/p1.txt>ed/empty/p1.txt", "ep/sub>ed/empty/sub",
                       "ep/sub/p2.txt>ed/empty/sub/p2.txt"}
        << QStringList{"/|ep"};
    // The colleague's file takes a name one of the moved files has: both are kept, the moved
    // file beside it under a free name, with its entry.
    QTest::newRow("folder renamed onto an empty folder the colleague fills with a name it holds")
        << folders << "ed/empty/p1.txt=the colleague's file" << "ep>ed/empty"
        << QStringList{"ed/", "ed/keep.txt=keep", "ed/empty/", "ed/empty/p1.txt=the colleague's file",
                       "ed/empty/p1(1).txt=one", "ed/empty/sub/", "ed/empty/sub/p2.txt=two"}
        << QStringList{"ed/empty>ed/empty", "ep/p1.txt>ed/empty/p1(1).txt", "ep/sub>ed/empty/sub",
                       "ep/sub/p2.txt>ed/empty/sub/p2.txt"}
        << QStringList{"/|ep"};
    // The user's move wins the name; the colleague's version is kept beside it under a free
    // name, on every side.
    const QStringList files{"ta.txt=alpha", "tk/", "tk/tb.txt=bravo"};
    QTest::newRow("file moved onto a name the colleague edited")
        << files << "ta.txt=alpha, the colleague's second version" << "tk/tb.txt>ta.txt"
        << QStringList{"ta.txt=bravo", "ta(1).txt=alpha, the colleague's second version", "tk/"}
        << QStringList{"tk/tb.txt>ta.txt", "ta.txt>ta(1).txt"} << QStringList();
    QTest::newRow("file renamed onto a name the colleague edited")
        << QStringList{"ta.txt=alpha", "tb.txt=bravo"} << "ta.txt=alpha, the colleague's second version"
        << "tb.txt>ta.txt" << QStringList{"ta.txt=bravo", "ta(1).txt=alpha, the colleague's second version"}
        << QStringList{"tb.txt>ta.txt", "ta.txt>ta(1).txt"} << QStringList();
}

// Promise: a move that converges — an item moved here onto a place the colleague changed
// meanwhile (an empty folder he filled, a file he edited) reaches the server in the first run
// with the server entries of what it moved, and nothing the colleague made is lost or binned:
// every side ends with the same tree, no failure is logged, and no later run sends anything.
void TestSyncMoves::moveOntoAPlaceTheColleagueChangedKeepsBoth()
{
    QFETCH(QStringList, synced);
    QFETCH(QString, colleague);
    QFETCH(QString, move);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, sameItems);
    QFETCH(QStringList, bin);
    SyncClient here;
    QVERIFY(here.open(_server));
    const std::unique_ptr<SyncClient> other = secondClientOf(here);
    QVERIFY(create(here, synced));
    QVERIFY(here.driver->syncOnce());
    QVERIFY(other->driver->syncOnce());
    QCOMPARE(here.remote->remoteState(), gTestTreeState(synced));
    QCOMPARE(other->folder->localState(), gTestTreeState(synced));
    QHash<QString, QString> ids;
    for (const QString &same : qAsConst(sameItems))
        ids.insert(same, here.remote->remoteId(same.section('>', 0, 0)));

    const QString changed = colleague.section('=', 0, 0);
    const QByteArray content = colleague.section('=', 1).toUtf8();
    const bool made = QFileInfo::exists(other->folder->localPath(changed))
        ? other->folder->local().write(changed, content)
        : other->folder->local().create(changed, content);
    QVERIFY(made);
    QVERIFY(other->driver->settle(changed));
    QVERIFY(other->driver->syncOnce());
    QVERIFY(renameOnDisk(here.folder->localPath(move.section('>', 0, 0)), here.folder->localPath(move.section('>', 1))));

    const QStringList tree = gTestTreeState(expected);
    for (int run = 1; run <= 3; ++run) {
        // The last run in a new process (its engine and rows read anew).
        if (run == 3)
            here.driver = std::make_unique<SyncRunDriver>(*here.folder);
        QVERIFY(_server.resetRequestCounts());
        QVERIFY(here.driver->syncOnce());
        QCOMPARE(here.remote->remoteState(), tree);
        QCOMPARE(here.folder->localState(), tree);
        QCOMPARE(here.folder->snapshotState(), tree);
        QCOMPARE(loggedFailures(here.folder->databasePath()), QStringList());
        for (const QString &same : qAsConst(sameItems))
            QCOMPARE(here.remote->remoteId(same.section('>', 1)), ids.value(same));
        const QStringList binned = here.account.recycleBin(_server);
        for (const QString &entry : binned)
            QVERIFY2(bin.contains(entry), qPrintable(entry + " went to the recycle bin"));
        if (run > 1) {
            // Nothing left to send: one sync request and no transfer.
            const QVariantMap counts = _server.requestCounts();
            QCOMPARE(counts.value(kSyncRoute).toInt(), 1);
            QCOMPARE(transferRoutes(counts), QStringList());
        }
    }
    QCOMPARE(here.driver->engine().currentState(), SyncEngine::Finished);
    QVERIFY(!here.driver->engine().failuresLeft());
    QVERIFY(other->driver->syncOnce());
    QCOMPARE(other->folder->localState(), tree);
    QCOMPARE(other->folder->snapshotState(), tree);
}

void TestSyncMoves::downloadRefusedForAnotherCauseIsAFailure_data()
{
    // The server's reason for not handing out the file that it still holds.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("no right to download it") << 402 << QStringLiteral("没有下载权限");
    QTest::newRow("the version is no longer held") << 402 << QStringLiteral("文件不存在或已被删除");
    QTest::newRow("its folder answered as gone") << 601 << QStringLiteral("文件夹不存在");
}

// A download the server answers "no such file" for a file its changes do not delete: the
// run logs a failure with the server's reason and is tried again as failed runs are, and the
// file comes down once the server hands it out. (A file the server did delete meanwhile is
// no failure: see the sync run's tests.)
void TestSyncMoves::downloadRefusedForAnotherCauseIsAFailure()
{
    QFETCH(int, result);
    QFETCH(QString, message);
    SessionTimers::setInterval(SessionTimers::SyncRetryFirst, 60000);
    SyncClient client;
    QVERIFY(client.open(_server));
    QVERIFY(client.remote->create("keep.txt", "kept"));
    QVERIFY(client.driver->syncOnce());
    QVERIFY(client.remote->create("docs/refused.txt", "refused here"));
    const QString rid = client.remote->remoteId("docs/refused.txt");
    const QString infoPath = "/pda/" + client.account.userId + "/fcommon/" + rid + "/get_download_info";
    fault({{"path", infoPath},
           {"method", "GET"},
           {"result", result},
           {"message", message}});
    SyncEngine &engine = client.driver->engine();
    const QStringList onServer = client.remote->remoteState();
    const QStringList failure{"\\docs\\refused.txt: " + message};

    for (int run = 0; run < 2; ++run) {
        client.driver->syncOnce();
        QCOMPARE(loggedFailures(client.folder->databasePath()), failure);
        QVERIFY(engine.failuresLeft());
        QVERIFY(engine.retryDelayMs() > 0);
        QVERIFY(client.driver->reports().last().text != QStringLiteral("已同步完成"));
        QVERIFY(!QFileInfo::exists(client.folder->localPath("docs/refused.txt")));
    }

    _server.admin("fault/clear");
    QVERIFY(client.driver->syncOnce());
    QCOMPARE(client.folder->localState(), onServer);
    QCOMPARE(client.folder->snapshotState(), onServer);
    QVERIFY(!engine.failuresLeft());
}

QTEST_GUILESS_MAIN(TestSyncMoves)
#include "tst_syncmoves.moc"
