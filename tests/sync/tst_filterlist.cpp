// The server's filter list: fetched from the stand-in server, stored beside the user's own
// list, and handed to the walker.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"
#include "WebFilterFormatTask.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Has to match the key under which the server counts requests, with "{uid}" left as a placeholder;
// the fault in failedRequestChangesNothing() takes the real path with the user id filled in.
const QString kRoute = QStringLiteral("GET /pda/{uid}/filter_ext/filter_exts");
}

// One server process serves all the tests, while the request queue and the sync folder are made
// anew for each; whatever a test leaves in the server must therefore be undone in init() or
// cleanup().
class TestFilterList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { _server.stop(); }

    void changeTest_data();
    void changeTest();
    void serverListIsStoredAndWins();
    void failedRequestChangesNothing();

private:
    bool setServerList(const QStringList &formats);
    // Runs one request; true when it finished (false when it failed).
    bool fetch(WebFilterFormatTask &task, int *changes);

    // Members are built from top to bottom and destroyed in reverse, so the environment and the
    // crypto set-up are there before the server object and outlive it.
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    std::unique_ptr<SyncFolderFixture> _sync;
};

void TestFilterList::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
}

void TestFilterList::init()
{
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    User &user = _sync->user();
    gTestUseDemoAccount(user);
    // The server keeps its list from one test to the next, so each starts from an empty one.
    QVERIFY(setServerList({}));
    // Comes last, so that the set-up above is not part of what a test counts.
    _server.resetRequestCounts();
}

void TestFilterList::cleanup()
{
    // A fault stays in the shared server process until cleared and would otherwise hit the next
    // test's fetch.
    _server.admin(QStringLiteral("fault/clear"));
    _sync.reset();
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.printLogTailIfTestFailed();
}

bool TestFilterList::setServerList(const QStringList &formats)
{
    const QVariantMap reply = _server.admin(
        QStringLiteral("filter_exts"),
        {{QStringLiteral("company_id"), QString::fromLatin1(DemoAccounts::MainCompanyId).toInt()},
         {QStringLiteral("filter_exts"), formats}});
    // A reply without "result" converts to 0 and so counts as a failure.
    return reply.value(QStringLiteral("result")).toInt() == 200;
}

bool TestFilterList::fetch(WebFilterFormatTask &task, int *changes)
{
    // The spies are connected before the request starts, so no signal is missed, and are new on
    // each call, so *changes counts this request alone. A timeout returns false and leaves
    // *changes as it was; a reported failure still writes it.
    QSignalSpy finished(&task, qOverload<>(&WebFilterFormatTask::requestDidFinishLoad));
    QSignalSpy failed(&task, qOverload<>(&WebFilterFormatTask::requestDidFailLoad));
    QSignalSpy changed(&task, &WebFilterFormatTask::filtersChanged);
    task.request();
    if (!QTest::qWaitFor([&] { return finished.size() + failed.size() > 0; }, 15000))
        return false;
    *changes = changed.size();
    return finished.size() == 1;
}

void TestFilterList::changeTest_data()
{
    QTest::addColumn<QStringList>("oldList");
    QTest::addColumn<QStringList>("newList");
    QTest::addColumn<bool>("changed");
    QTest::newRow("same") << QStringList{".a", ".b"} << QStringList{".b", ".a"} << false;
    QTest::newRow("only letter case differs") << QStringList{".doc"} << QStringList{".DOC"} << false;
    QTest::newRow("one dropped") << QStringList{".a", ".b"} << QStringList{".b"} << true;
    QTest::newRow("one added") << QStringList{".a"} << QStringList{".a", ".b"} << true;
    QTest::newRow("one swapped") << QStringList{".a"} << QStringList{".b"} << true;
    // The list grows from two entries to three, yet ".b" is gone: comparing lengths or looking for
    // additions alone is not enough.
    QTest::newRow("longer list, one dropped") << QStringList{".a", ".b"} << QStringList{".a", ".a", ".c"} << true;
    // ".B" equals ".b" when case is ignored, so three entries still stand for the same two
    // formats.
    QTest::newRow("longer by a repeat only") << QStringList{".a", ".b"} << QStringList{".a", ".b", ".B"} << false;
    QTest::newRow("emptied") << QStringList{".a"} << QStringList() << true;
}

void TestFilterList::changeTest()
{
    QFETCH(QStringList, oldList);
    QFETCH(QStringList, newList);
    QFETCH(bool, changed);
    QCOMPARE(WebFilterFormatTask::serverListChanged(oldList, newList), changed);
}

void TestFilterList::serverListIsStoredAndWins()
{
    UserDatabase database;
    QVERIFY(database.isOpen());
    // The second argument picks the list: 0 is the user's own, 1 the server's. ".tmp" is put here
    // to collide with the server's ".TMP".
    QVERIFY(database.updateFilterFormatItems({".tmp", ".mine"}, 0));
    QVERIFY(setServerList({".bak", ".TMP"}));

    WebFilterFormatTask task;
    int changes = 0;
    QVERIFY(fetch(task, &changes));
    QCOMPARE(changes, 1);
    QCOMPARE(database.selectFilterFormatItems(1), (QStringList{".bak", ".TMP"}));
    QCOMPARE(database.selectFilterFormatItems(0), QStringList{".mine"}); // ".tmp" is the server's now
    QStringList current = _sync->session().webFilterFormats();
    // Sorting goes by character code, which puts capitals first: ".TMP", ".bak", ".mine".
    current.sort();
    QCOMPARE(current, (QStringList{".TMP", ".bak", ".mine"}));

    // Asked again (never answered from the cache): the same list changes nothing.
    QVERIFY(fetch(task, &changes));
    QCOMPARE(changes, 0);
    QVERIFY(setServerList({".bak"}));
    QVERIFY(fetch(task, &changes));
    QCOMPARE(changes, 1);
    QCOMPARE(database.selectFilterFormatItems(1), QStringList{".bak"});
    // One request for each fetch() above, including the one that changed nothing.
    QCOMPARE(_server.requestCount(kRoute), 3);
}

void TestFilterList::failedRequestChangesNothing()
{
    UserDatabase database;
    // Both the stored and the session's list hold ".old" while the server offers ".new", so
    // overwriting either one would show.
    QVERIFY(database.updateFilterFormatItems({".old"}, 1));
    _sync->session().setWebFilterFormats({".old"});
    QVERIFY(setServerList({".new"}));
    _server.admin(QStringLiteral("fault"),
                  {{QStringLiteral("path"), QStringLiteral("/pda/%1/filter_ext/filter_exts").arg(DemoAccounts::DemoUserId)},
                   {QStringLiteral("result"), 5000}});
    WebFilterFormatTask task;
    int changes = 0;
    QVERIFY(!fetch(task, &changes));
    QCOMPARE(changes, 0);
    QCOMPARE(database.selectFilterFormatItems(1), QStringList{".old"});
    QCOMPARE(_sync->session().webFilterFormats(), QStringList{".old"});
}

QTEST_GUILESS_MAIN(TestFilterList)
#include "tst_filterlist.moc"
