/*
 * Runs the REST client against a real server process and checks what comes back. initTestCase()
 * starts the server and points the application at its host; init() then gives each test row a new
 * request queue, a signed-in demo user and a fresh fake session, and cleanup() takes these down
 * and clears injected faults. The tests read their results from a string log that
 * LoggingRestClient fills, waiting with QTRY macros because replies arrive through the event loop.
 * The last test stops and restarts the server itself, so it changes state the others depend on.
 */
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "FakeSession.h"
#include "HTTPRequestQueue.h"
#include "JsonAdapter.h"
#include "LoggingRestClient.h"
#include "NetTestEnvironment.h"
#include "NetworkReachability.h"
#include "ReachabilityProbing.h"
#include "TestPaths.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

// The framework against the stand-in server: signed REST calls, the "Auth" value as the
// server decodes it, forced logout through fault injection, and reachability.
class TestDevServerClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void signedCallsGetJsonAndErrorReplies();
    void authDecodedByDevServer_data();
    void authDecodedByDevServer();
    void forcedLogout_data();
    void forcedLogout();
    void reachabilityFollowsTheServer();

private:
    void signInAs(const QString &username, const QString &password, const QString &uid);

    // Members are destroyed in reverse order, so the session and the server go before the
    // environment they were used with.
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    FakeSession _session;
};

void TestDevServerClient::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    // The host is known only once the server has started, so it is set after start() and not
    // before.
    gAppSetServerHost(_server.host());
}

void TestDevServerClient::init()
{
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    signInAs(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password),
             QString::fromLatin1(DemoAccounts::DemoUserId));
    // Replaces the whole session before it is installed: prompt counts start over, and the
    // callback forcedLogout() stores, which refers to that function's locals, is not carried into
    // the next row.
    _session = FakeSession();
    ForcedLogoutHandler::install(&_session);
}

void TestDevServerClient::cleanup()
{
    ForcedLogoutHandler::uninstall(&_session);
    HTTPRequestQueue::setSharedInstance(nullptr);
    // The reachability test stops the server and can fail before starting it again; there would
    // then be no server to take the admin call.
    if (_server.isRunning())
        _server.admin(QStringLiteral("fault/clear"));
}

void TestDevServerClient::cleanupTestCase()
{
    _server.stop();
}

// Changes the user of the shared environment in place. The company is the same main company for
// whatever account is passed.
void TestDevServerClient::signInAs(const QString &username, const QString &password, const QString &uid)
{
    User &user = _environment.user();
    user.setUserName(username);
    user.setPassword(password);
    user.setUid(uid);
    user.setCid(QString::fromLatin1(DemoAccounts::MainCompanyId));
}

void TestDevServerClient::signedCallsGetJsonAndErrorReplies()
{
    QStringList log;
    LoggingRestClient client(&log);

    client.call(QStringLiteral("/pda/userinfo"), gHTTPMethodGet, {}, 1)->start();
    // Each call adds two entries to the log, "start" and its outcome, so the sizes awaited below
    // go 2, 4, 6, 8. The number passed to call() comes back in the "finish" entry and shows which
    // call was answered.
    QTRY_COMPARE(log, QStringList({"start", "finish 1"}));
    const QVariantList users = client.lastReply().value(QStringLiteral("users")).toList();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().toMap().value(QStringLiteral("id")).toString(), QString::fromLatin1(DemoAccounts::DemoUserId));

    const QString card = QStringLiteral("/pda/%1/contact/%1").arg(BaseRestClient::userKey());
    client.call(card, gHTTPMethodGet, {}, 2)->start();
    QTRY_COMPARE(log.size(), 4);
    QCOMPARE(log.last(), QStringLiteral("finish 2"));
    QCOMPARE(client.lastReply().value(QStringLiteral("id")).toString(), BaseRestClient::userKey());

    client.call(QStringLiteral("/pda/%1/contact/999999").arg(BaseRestClient::userKey()), gHTTPMethodGet, {}, 3)->start();
    QTRY_COMPARE(log.size(), 6);
    QCOMPARE(log.last(), QStringLiteral("fail 4004 联系人不存在"));

    // A wrong password while nobody is signed in is an ordinary failure.
    _session.signedIn = false;
    // The wrong password does not leak into the next test, because init() signs in again with the
    // right one.
    _environment.user().setPassword(QStringLiteral("wrong"));
    client.call(QStringLiteral("/pda/userinfo"), gHTTPMethodGet, {}, 4)->start();
    QTRY_COMPARE(log.size(), 8);
    QVERIFY2(log.last().startsWith(QLatin1String("fail 4005 ")), qPrintable(log.last()));
}

// One row per entry of the vector file, which tst_netrecords.cpp also uses to check the signing
// itself.
void TestDevServerClient::authDecodedByDevServer_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QFile file(gTestDataFile(QStringLiteral("auth-vectors.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QVariantList vectors = gAppJsonParse(file.readAll()).toMap().value(QStringLiteral("auth")).toList();
    for (const QVariant &vector : vectors) {
        const QVariantMap map = vector.toMap();
        const QString username = map.value(QStringLiteral("username")).toString();
        QTest::newRow(qPrintable(username)) << username << map.value(QStringLiteral("password")).toString();
    }
}

void TestDevServerClient::authDecodedByDevServer()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QString uid = QString::fromLatin1(DemoAccounts::DemoUserId); // the seeded account is one of the cases
    if (username != QLatin1String(DemoAccounts::DemoUser)) {
        // Accounts other than the seeded one must be created on the server first. Its reply lists
        // the new user ids under "users", and the first becomes the uid; an empty or missing list
        // yields an empty string, which the check below reports together with the whole reply.
        const QVariantMap account = _server.admin(
            QStringLiteral("account"),
            {{QStringLiteral("username"), username},
             {QStringLiteral("password"), password},
             {QStringLiteral("users"), QVariantList{QVariantMap{{QStringLiteral("company_id"), 1},
                                                                {QStringLiteral("name"), QStringLiteral("测试")}}}}});
        uid = account.value(QStringLiteral("users")).toList().value(0).toString();
        QVERIFY2(!uid.isEmpty(), qPrintable(QString::fromUtf8(gAppJsonSerialize(account))));
    }
    signInAs(username, password, uid);

    // The server finds the account only when it decoded name and password from "Auth".
    QStringList log;
    LoggingRestClient client(&log);
    client.call(QStringLiteral("/pda/%1/contact/%1").arg(uid), gHTTPMethodGet, {}, 1)->start();
    QTRY_COMPARE(log, QStringList({"start", "finish 1"}));
    QCOMPARE(client.lastReply().value(QStringLiteral("id")).toString(), uid);
}

// Both codes must end the session in the same way. 4005 is also what
// signedCallsGetJsonAndErrorReplies() gets for a wrong password, where it counts as a plain
// failure because nobody is signed in.
void TestDevServerClient::forcedLogout_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("4005") << 4005;
    QTest::newRow("4009") << 4009;
}

void TestDevServerClient::forcedLogout()
{
    QFETCH(int, code);
    // The trailing "*" makes the fault cover both requests below, the user's own card and the
    // colleague's.
    _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/contact/*").arg(BaseRestClient::userKey())},
                                            {QStringLiteral("result"), code},
                                            {QStringLiteral("message"), QStringLiteral("账号已在别处登录")}});
    QStringList log;
    LoggingRestClient client(&log);
    const HTTPRequestSP mine(client.call(QStringLiteral("/pda/%1/contact/%1").arg(BaseRestClient::userKey()), gHTTPMethodGet));
    const HTTPRequestSP colleague(client.call(QStringLiteral("/pda/%1/contact/%2")
                                                  .arg(BaseRestClient::userKey(), QString::fromLatin1(DemoAccounts::ColleagueUserId)),
                                              gHTTPMethodGet));
    bool bothSettled = false;
    // Runs while the prompt is open. qWaitFor() keeps the event loop turning, so the other reply
    // can arrive during the prompt, which is the moment a second prompt could wrongly appear. The
    // wait is limited to 10 seconds.
    _session.whilePromptOpen = [&] {
        bothSettled = QTest::qWaitFor([&] { return !mine->isLoading() && !colleague->isLoading(); }, 10000);
    };
    mine->start();
    colleague->start();

    QTRY_COMPARE(_session.prompts, 1);
    QVERIFY(bothSettled);
    QCOMPARE(_session.lastCode, code);
    // Neither request reports "fail" to its owner: the forced logout takes the place of the
    // ordinary error, and only the two starts are logged.
    QCOMPARE(log, QStringList({"start", "start"}));

    // Once the session is back, the same owner asks again and is answered.
    _server.admin(QStringLiteral("fault/clear"));
    _session.signedIn = true;
    client.call(QStringLiteral("/pda/%1/contact/%1").arg(BaseRestClient::userKey()), gHTTPMethodGet, {}, 9)->start();
    QTRY_COMPARE(log.size(), 4);
    QCOMPARE(log.last(), QStringLiteral("finish 9"));
    // Still 1: the successful call after the new sign-in must not prompt again.
    QCOMPARE(_session.prompts, 1);
}

void TestDevServerClient::reachabilityFollowsTheServer()
{
    NetworkReachability reachability;
    QSignalSpy announced(&reachability, &NetworkReachability::onlineStateChanged);

    // Stopped before the first probe, so the first announcement has to be "offline". The spy keeps
    // counting, which is why the second wait asks for 2 announcements and reads index 1.
    _server.stop();
    QVERIFY(gTestProbeUntilAnnounced(reachability, announced, 1));
    QCOMPARE(announced.at(0).first().toBool(), false);

    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host()); // the same port, unless it was taken meanwhile
    QVERIFY(gTestProbeUntilAnnounced(reachability, announced, 2));
    QCOMPARE(announced.at(1).first().toBool(), true);
}

QTEST_MAIN(TestDevServerClient)
#include "tst_devserverclient.moc"
