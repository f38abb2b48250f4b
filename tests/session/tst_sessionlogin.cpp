// The session manager against the devserver: the two-step login, its failures and
// cancellation, a recorded sync folder that has gone, logout, forced logout, password
// change, version check, installer download and the unread-count poll.
#include "AppPaths.h"
#include "AppSettings.h"
#include "DemoAccounts.h"
#include "DownloadNewVersionHandle.h"
#include "GlobalDatabase.h"
#include "HTTPRequestQueue.h"
#include "LocalServicesHub.h"
#include "MessageRecorder.h"
#include "SessionFixture.h"
#include "SessionObjectFactories.h"
#include "SessionTimers.h"
#include "TestHttpServer.h"
#include "UnreadCountPullTask.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "VersionUpdater.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// The demo name and password are turned into QString once here, since the session calls and the
// comparisons below take QString.
const QString kDemo = QString::fromLatin1(DemoUser);
const QString kPassword = QString::fromLatin1(Password);

// The local services of a login that runs nothing.
class IdleHub : public LocalServicesHub
{
public:
    // The hub reports itself stopped and hands out no engine, so a session can hold it as a real
    // object without any service behind it.
    bool isRunning() const override { return false; }
    SyncEngine *syncEngine() const override { return nullptr; }
};

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name then runs once per row. The class has no members: every
// test builds its own SessionFixture, so a test must not count on what an earlier one left behind.
class TestSessionLogin : public QObject
{
    Q_OBJECT
private slots:
    void twoStepLoginReachesLoggedInAndLogsTheLogin();
    void failedLoginClearsTheIdentity();
    void cancelDuringLoginReturnsToLoggedOut();
    void loginThroughAProxyThatFails_data();
    void loginThroughAProxyThatFails();
    void recordedFolderGoneEndsTheLoginAndMakesNothing();
    void logoutDropsSessionObjectsAndForgetClearsTheAccount();
    void forcedLogoutFromALaterCall_data();
    void forcedLogoutFromALaterCall();
    void passwordChange();
    void passwordChangeOneAtATime_data();
    void passwordChangeOneAtATime();
    void versionCheck_data();
    void versionCheck();
    void unreadPollRearmsAndStopsAtLogout();
    void installerDownloadFollowsRedirectsAndCleansUp();
};

// The first step asks for the companies of the account and leaves the session in LoggingIn. The
// second, loginWithCompany, completes the login. Between the two the caller records and hands over
// the sync folder and the disk id, in the order shown here.
void TestSessionLogin::twoStepLoginReachesLoggedInAndLogsTheLogin()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    UserManager *session = fixture.session();
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    // A QSignalSpy records only what is emitted after it is made, so each spy in these tests is
    // created before the call it watches.
    QSignalSpy started(session, &UserManager::userDidStartLogin);
    const QVariantList companies = fixture.requestCompanies(kDemo, kPassword);
    QCOMPARE(companies.size(), 1);
    // The company list alone does not complete a login: the state stays LoggingIn until a company
    // has been chosen and accepted.
    QCOMPARE(session->state(), int(UserManager::LoggingIn));
    QCOMPARE(started.size(), 1);
    // The address of the push server is known after the first step, before any company is chosen.
    QVERIFY(session->pushServerUri().startsWith(QLatin1String("tcp://")));
    QVERIFY(!session->pushServerUri().contains(QLatin1Char(' ')));
    // Forgetting the requests of the first step makes the counts of 1 checked below speak for the
    // second step alone.
    fixture.server().resetRequestCounts();

    const QVariantMap company = companies.first().toMap();
    QSignalSpy finished(session, &UserManager::userDidFinishLogin);
    // A chosen folder gets its hidden folder first, as the login dialog does.
    QVERIFY(QDir().mkpath(gAppHiddenDirOf(fixture.syncFolder())));
    // The folder is recorded under the company id and the user id, the same pair that reads it
    // back at the end of this test. Record, path and disk id are all set before loginWithCompany,
    // which needs the folder in place.
    session->globalDatabase()->updateSyncFolderPath(fixture.syncFolder(), QString(), QString::fromLatin1(MainCompanyId),
                                                    QString::fromLatin1(DemoUserId));
    session->setSyncDirPath(fixture.syncFolder(), true);
    session->setSyncDiskid(company);
    session->loginWithCompany(company, true);
    QVERIFY(finished.wait(15000));
    QCOMPARE(session->state(), int(UserManager::LoggedIn));
    QCOMPARE(session->user()->uid(), QString::fromLatin1(DemoUserId));
    QCOMPARE(session->user()->details().value(QStringLiteral("id")).toString(), QString::fromLatin1(DemoUserId));
    QCOMPARE(session->syncDirPath(), fixture.syncFolder());
    QCOMPARE(session->syncDiskId(), company.value(QStringLiteral("sync_disk_id")).toString());
    // No later library registered its per-login objects: callers see null.
    QVERIFY(!session->transferTaskQueue());
    QVERIFY(!session->cacheService());
    // The session installs itself as the SessionServices. The cast gives both sides of QCOMPARE
    // one pointer type and adjusts the address should that base not come first in the object.
    QCOMPARE(SessionServices::installed(), static_cast<SessionServices *>(session));
    // The login log may reach the server after userDidFinishLogin, so its count is polled for up
    // to 10 seconds. The contact request on the next line gets no extra time of its own.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server().requestCount(QStringLiteral("PUT /pda/{uid}/userinfo")), 1, 10000);
    QCOMPARE(fixture.server().requestCount(QStringLiteral("GET /pda/{uid}/contact/{id}")), 1);

    // The global database now names this account and its folders.
    GlobalDatabase database(QStringLiteral("check"));
    // A second GlobalDatabase object reads the account back, so the comparison rests on what was
    // stored and not on what the session holds in memory.
    const User stored = database.loadLastLoginUser();
    QCOMPARE(stored.userName(), kDemo);
    QCOMPARE(database.loadUserSyncDirPath(QString::fromLatin1(MainCompanyId), QString::fromLatin1(DemoUserId)),
             fixture.syncFolder());
    QVERIFY(!database.loadDefaultDownloadDir(QString::fromLatin1(MainCompanyId), QString::fromLatin1(DemoUserId))
                 .isEmpty());
    QCOMPARE(database.loadCompany(QString::fromLatin1(MainCompanyId)).value(QStringLiteral("company_id")).toString(),
             QString::fromLatin1(MainCompanyId));
}

// A refused login must leave no half-signed-in user: the user object is still reachable
// afterwards, but its password is empty and auto login is off, though the login was asked for with
// true as its last argument.
void TestSessionLogin::failedLoginClearsTheIdentity()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    UserManager *session = fixture.session();
    QSignalSpy failed(session, &UserManager::userDidFailLogin);
    session->login(kDemo, QStringLiteral("wrong"), true);
    QVERIFY(failed.wait(15000));
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QVERIFY(session->user()->password().isEmpty());
    QVERIFY(!session->user()->autoLogin());
    // The first first() is the argument list of the first emission, the second its first argument,
    // the error. It needs a text, since that is what the user gets to see.
    QVERIFY(!failed.first().first().value<HTTPErrorSP>()->message().isEmpty());
}

// Cancelling is tried at two points: while the account request is still unanswered, and after its
// reply, when the session waits for a company. Both must end in LoggedOut.
void TestSessionLogin::cancelDuringLoginReturnsToLoggedOut()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    // The reply is held back for 3000 ms, so the login is surely still under way when cancelLogin
    // is called right after it.
    fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/userinfo")},
                                                     {QStringLiteral("delay_ms"), 3000}});
    UserManager *session = fixture.session();
    QSignalSpy failed(session, &UserManager::userDidFailLogin);
    QSignalSpy companies(session, &UserManager::userIsPartOfCompanies);
    session->login(kDemo, kPassword, false);
    QCOMPARE(session->state(), int(UserManager::LoggingIn));
    session->cancelLogin();
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    // The wait of 4000 ms outlasts the delay of 3000 ms by a second, so a late reply would still
    // be caught if it brought the company list back into a cancelled login. Cancelling is no
    // failure either, so the failure signal must stay silent.
    QVERIFY(!companies.wait(4000));
    QVERIFY(failed.isEmpty());

    // Cancelling between the account reply and the company choice ends the login too.
    fixture.server().admin(QStringLiteral("fault/clear"));
    QCOMPARE(fixture.requestCompanies(kDemo, kPassword).size(), 1);
    session->cancelLogin();
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
}

// Both rows use the same proxy address. They differ only in whether the listening socket is closed
// before the login starts.
void TestSessionLogin::loginThroughAProxyThatFails_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listens on the proxy's port") << false;
    QTest::newRow("the proxy takes the connection and never answers") << true;
}

// A sign-in through a proxy that takes the connection and never answers ends after the bound
// with the message a closed port gets, instead of staying on "正在登录".
void TestSessionLogin::loginThroughAProxyThatFails()
{
    QFETCH(bool, listening);
    SessionFixture fixture;
    TestHttpServer proxy;
    QVERIFY(proxy.listen());
    // A held response is accepted but never sent. The client sees an open connection that stays
    // silent, which only a timeout of its own can end.
    proxy.setDefaultResponse(CannedResponse::json("{}").held());
    // The port is read while the server still listens. In the closed row it then names a port that
    // was in use a moment ago and now refuses connections.
    const quint16 port = proxy.port();
    if (!listening)
        proxy.close();
    // Qt never sends loopback traffic through a proxy: the server has a name only the proxy answers.
    gAppSetServerHost(QStringLiteral("proxy-test.invalid"));
    // The proxy and the timeout are set before the new request queue is made, so the queue is
    // built with both already in force.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    // One second keeps the silent row short, and the wait of 30000 ms below leaves ample room
    // above it.
    gAppSetReplyTimeoutSeconds(1);
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    // The application proxy and the shared queue are global to the process. The guard puts them
    // back even when a failing check returns early from the test, so the tests after it do not go
    // through a dead proxy.
    const auto restore = qScopeGuard([] {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        HTTPRequestQueue::setSharedInstance(nullptr);
    });

    UserManager *session = fixture.session();
    QSignalSpy failed(session, &UserManager::userDidFailLogin);
    session->login(kDemo, kPassword, false);
    QVERIFY(failed.wait(30000));
    QCOMPARE(failed.first().first().value<HTTPErrorSP>()->message(), QStringLiteral("连接服务器失败，请检查网络设置！"));
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    // Exactly one held request shows that the login really reached the proxy, and that it was not
    // sent again after the timeout.
    if (listening)
        QCOMPARE(proxy.heldCount(), 1);
}

// Promise: everything deleted because the folder is gone — a recorded sync folder that has
// gone (an unmounted disk, a folder moved away) is never made anew, neither by a login, whose
// per-login objects would open its database, nor by the logout of quitting: the login ends
// with the message and nothing appears at the old place.
void TestSessionLogin::recordedFolderGoneEndsTheLoginAndMakesNothing()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    UserManager *session = fixture.session();
    // The first sign-in records the folder. The logout after it drops the per-login objects, so
    // files they had open do not stand in the way of the rename, which some platforms refuse for a
    // folder in use.
    QVERIFY(fixture.signIn(kDemo, kPassword));
    session->logout(false);
    const QString folder = fixture.syncFolder();
    QVERIFY(QDir().rename(folder, fixture.syncFolder(QStringLiteral("moved away"))));

    QStringList made;
    // The factory stands for the objects made per login: it notes the folder it is called with and
    // returns null. An empty list at the end proves that the login stopped before any such object
    // could touch the missing folder.
    SessionObjectFactories::setTransferTaskQueueFactory([&made](const QString &dir) {
        made << dir;
        return std::shared_ptr<FileTransferTaskQueue>();
    });
    // The first step still succeeds, as it does not depend on the folder. The missing folder is
    // noticed only in loginWithCompany.
    const QVariantList companies = fixture.requestCompanies(kDemo, kPassword);
    QCOMPARE(companies.size(), 1);
    QSignalSpy finished(session, &UserManager::userDidFinishLogin);
    QSignalSpy failed(session, &UserManager::userDidFailLogin);
    session->loginWithCompany(companies.first().toMap(), true);
    // Waiting for either signal lets a login that finishes by mistake fail at the next comparison,
    // instead of after the full 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() || !failed.isEmpty(), 15000);
    // The factory captures the local list by reference, so it is taken out before the first check
    // that could return from this function.
    SessionObjectFactories::setTransferTaskQueueFactory(nullptr);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(failed.size(), 1);
    const QString message = failed.first().first().value<HTTPErrorSP>()->message();
    QVERIFY2(message.startsWith(QStringLiteral("找不到同步文件夹“%1”").arg(folder)), qPrintable(message));
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QVERIFY(made.isEmpty());
    QVERIFY(!QFileInfo::exists(folder));

    session->logout(false); // as quitting does
    QVERIFY(!QFileInfo::exists(folder));
}

// The order in which the session lets go of its objects is made visible through the deleters of
// the shared pointers: each deleter adds a name to one list, and that list is compared after a
// repeated sign-in, after a logout and after the sign-in that follows it.
void TestSessionLogin::logoutDropsSessionObjectsAndForgetClearsTheAccount()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    // Registered factories: their objects are made at login and dropped in a fixed order.
    QStringList dropped;
    // The address of this int only serves as a non-null pointer. The deleter does not free it, so
    // one variable can back both queues through several logins.
    static int token = 0;
    // There are three levels: make fixes the name, the lambda it returns runs at each login, and
    // the deleter inside runs when the last reference goes. The list therefore shows the order of
    // release, not of creation.
    const auto make = [&dropped](const QString &name) {
        return [&dropped, name](const QString &) {
            return std::shared_ptr<int>(&token, [&dropped, name](int *) { dropped << name; });
        };
    };
    // The cast pointer shares the control block of the original, so the deleter for int still
    // runs. No queue exists behind it: the test may compare the pointer with null but must never
    // call through it.
    SessionObjectFactories::setTransferTaskQueueFactory([m = make(QStringLiteral("transfer"))](const QString &dir) {
        return std::reinterpret_pointer_cast<FileTransferTaskQueue>(m(dir));
    });
    SessionObjectFactories::setFileSyncerQueueFactory([m = make(QStringLiteral("syncer"))](const QString &dir) {
        return std::reinterpret_pointer_cast<FileSyncerQueue>(m(dir));
    });
    // A hub of its own: the session hears its notices.
    SessionObjectFactories::setCacheServiceFactory([&dropped](const QString &) {
        // Unlike the queues this has to be a real object, because the session connects to it. Its
        // deleter notes the name and then really deletes the hub.
        return std::shared_ptr<LocalServicesHub>(new IdleHub, [&dropped](LocalServicesHub *hub) {
            dropped << QStringLiteral("cache");
            delete hub;
        });
    });
    // A client id of the wrong length is noted in the list, since QVERIFY cannot return from a
    // lambda that has a result. The extra entry then makes the next comparison of the list fail
    // and shows the id.
    SessionObjectFactories::setPushMessageHandlerFactory([&dropped](const QString &, const QString &clientId,
                                                                    const QString &, int, int) {
        // A fresh client id per login, so the broker never confuses two logins.
        if (clientId.size() != 38)
            dropped << QStringLiteral("bad client id ") + clientId;
        return std::shared_ptr<QObject>(new QObject, [&dropped](QObject *handler) {
            dropped << QStringLiteral("push");
            delete handler;
        });
    });
    UserManager *session = fixture.session();
    QVERIFY(fixture.signIn(kDemo, kPassword));
    QVERIFY(session->cacheService());
    QVERIFY(session->transferTaskQueue());
    QVERIFY(session->fileSyncerQueue());
    QVERIFY(session->pushMessageHandler());
    // Signing in again replaces what is left: the push handler first, then the services hub,
    // which owns the sync engine whose runs use both queues, then the syncer and the transfer queue.
    QVERIFY(fixture.signIn(kDemo, kPassword));
    QCOMPARE(dropped, (QStringList{QStringLiteral("push"), QStringLiteral("cache"), QStringLiteral("syncer"),
                                   QStringLiteral("transfer")}));
    // From here on the list holds only what the logout lets go.
    dropped.clear();
    // Auto login is switched on and a chat with 5 unread messages is stored, so that the checks
    // after the logouts look at values which had been set.
    session->setAutoLogin(Qt::Checked, true);
    RecentSessionRecord chat;
    chat.session_id = QStringLiteral("102");
    chat.unread = 5;
    QVERIFY(UserDatabase().addSessions(chat));

    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    // The path is taken while the user is still signed in, so it is surely the one this session
    // has been using.
    const QString databasePath = gAppUserDatabasePath();
    session->logout(false);
    // Signed out: no connection to the user's database stays open.
    for (const QString &name : QSqlDatabase::connectionNames())
        QVERIFY2(QSqlDatabase::database(name, false).databaseName() != databasePath, qPrintable(name));
    // The hub (and its engine) first, as above. The push handler stays until the next login:
    // the root window stops it.
    QCOMPARE(dropped, (QStringList{QStringLiteral("cache"), QStringLiteral("transfer"), QStringLiteral("syncer")}));
    QVERIFY(!session->cacheService());
    QVERIFY(session->pushMessageHandler());
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    // takeFirst removes the record, so the next logout is again the first in the spy. The argument
    // repeats what was passed to logout.
    QCOMPARE(loggedOut.takeFirst().first().toBool(), false);
    QVERIFY(!session->unreadCountPullTask()->isPolling());
    QVERIFY(!session->unreadCountPullTask()->isTimerActive());
    // The stored 5 has become 0. This line works with the user's database itself, so it has to
    // come after the check that no connection to it is open.
    QCOMPARE(UserDatabase().loadRecentSessions().value(0).unread, 0);
    {
        // The inner block ends this object before another one is made under the same name further
        // down.
        GlobalDatabase database(QStringLiteral("check"));
        // A plain logout keeps the stored password, in contrast to logout(true) below.
        QCOMPARE(database.loadLastLoginUser().password(), kPassword);
    }
    // Without factories the next sign-in makes no such objects, and what it drops can only be left
    // over from before.
    SessionObjectFactories::setTransferTaskQueueFactory(nullptr);
    SessionObjectFactories::setFileSyncerQueueFactory(nullptr);
    SessionObjectFactories::setCacheServiceFactory(nullptr);
    SessionObjectFactories::setPushMessageHandlerFactory(nullptr);

    dropped.clear();
    QVERIFY(fixture.signIn(kDemo, kPassword));
    // Only the push handler is named, because the other three went with the logout. With no
    // factory to replace it, the getter now returns null.
    QCOMPARE(dropped, QStringList{QStringLiteral("push")});
    QVERIFY(!session->pushMessageHandler());
    // Passing true forgets the account: password and auto login are cleared in the stored record
    // too, while the user name stays in both places.
    session->logout(true);
    QCOMPARE(loggedOut.takeFirst().first().toBool(), true);
    QVERIFY(session->user()->password().isEmpty());
    QCOMPARE(session->user()->cid(), QStringLiteral("0"));
    QCOMPARE(session->user()->userName(), kDemo);
    GlobalDatabase database(QStringLiteral("check"));
    const User stored = database.loadLastLoginUser();
    QVERIFY(stored.password().isEmpty());
    QVERIFY(!stored.autoLogin());
    QCOMPARE(stored.userName(), kDemo);

    // Logging out while nobody is signed in still runs every step.
    session->logout(false);
    // The two earlier records were taken out of the spy, so the one left belongs to this last
    // logout.
    QCOMPARE(loggedOut.size(), 1);
}

// Both result codes must be treated alike, whichever call they come back from.
void TestSessionLogin::forcedLogoutFromALaterCall_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("4005") << 4005;
    QTest::newRow("4009") << 4009;
}

void TestSessionLogin::forcedLogoutFromALaterCall()
{
    QFETCH(int, code);
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    UserManager *session = fixture.session();
    QVERIFY(fixture.signIn(kDemo, kPassword));
    // Both %1 markers are filled by the one arg() call, which gives the user's own contact entry.
    // The login asks for this route as well, so the fault is set only after the sign-in, or it
    // would hit the login instead of the later call.
    fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/contact/%1").arg(QString::fromLatin1(DemoUserId))},
                                                     {QStringLiteral("result"), code},
                                                     {QStringLiteral("message"), QStringLiteral("帐号已在别处登录")}});
    MessageRecorder boxes;
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    session->loadUserDetails(false);
    QVERIFY(loggedOut.wait(15000));
    // A forced logout reports true, as logout(true) does.
    QCOMPARE(loggedOut.first().first().toBool(), true);
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    // The user is told once, in the words of the server, and not a second time by the call that
    // failed.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts.first().contains(QStringLiteral("帐号已在别处登录")));
}

void TestSessionLogin::passwordChange()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    UserManager *session = fixture.session();
    QVERIFY(fixture.signIn(kDemo, kPassword));
    // A poll signed with the old password while the new one is set would end the session,
    // and so would the login log if it reached the server after the change.
    session->unreadCountPullTask()->stop();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server().requestCount(QStringLiteral("PUT /pda/{uid}/userinfo")), 1, 15000);
    QSignalSpy done(session, &UserManager::didFinishChangePassword);
    QSignalSpy failed(session, &UserManager::didFailChangePassword);

    session->changePassword(QStringLiteral("new456"));
    QVERIFY(done.wait(15000));
    QCOMPARE(session->user()->password(), QStringLiteral("new456"));
    // A request signed with the new password is answered with the account, so the server has taken
    // the change and not just the session.
    QVERIFY(fixture.server().signedJson("GET", QStringLiteral("/pda/userinfo"), {}, kDemo, QStringLiteral("new456"))
                .contains(QStringLiteral("users")));

    // Refused by the server: the old password stays.
    fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/userinfo/password").arg(QString::fromLatin1(DemoUserId))},
                                                     {QStringLiteral("result"), 400},
                                                     {QStringLiteral("times"), 1}});
    // The fault is good for one request only, so the last change of this test meets a normal
    // server again.
    session->changePassword(QStringLiteral("other789"));
    QVERIFY(failed.wait(15000));
    QCOMPARE(session->user()->password(), QStringLiteral("new456"));

    // Without a key nothing is sent.
    ConfigIniSettings(ConfigIniSettings::ForWriting).setValue(QStringLiteral("SERVER/PASSWORD_KEY"), QString());
    fixture.server().resetRequestCounts();
    session->changePassword(QStringLiteral("third000"));
    // The count is already 2 without any waiting: one failure from the refusal above, and one
    // emitted inside this very call, before anything could be sent.
    QCOMPARE(failed.size(), 2);
    QCOMPARE(fixture.server().requestCount(QStringLiteral("PUT /pda/{uid}/userinfo/password")), 0);

    ConfigIniSettings(ConfigIniSettings::ForWriting).remove(QStringLiteral("SERVER/PASSWORD_KEY"));
    // With the empty entry removed the change goes through again, and it puts the demo password
    // back.
    session->changePassword(kPassword);
    QVERIFY(done.wait(15000));
}

// The second column is the password expected after the first answer: the new one when accepted,
// the old one when refused.
void TestSessionLogin::passwordChangeOneAtATime_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stored");
    QTest::newRow("accepted") << 0 << "first1";
    QTest::newRow("refused by the server") << 400 << kPassword;
}

void TestSessionLogin::passwordChangeOneAtATime()
{
    QFETCH(int, result);
    QFETCH(QString, stored);
    const QString route = QStringLiteral("PUT /pda/{uid}/userinfo/password");
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    UserManager *session = fixture.session();
    QVERIFY(fixture.signIn(kDemo, kPassword));
    session->unreadCountPullTask()->stop();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server().requestCount(QStringLiteral("PUT /pda/{uid}/userinfo")), 1, 15000);
    // A result of 0 sets no fault, so that row runs against the normal reply.
    if (result)
        fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/userinfo/password").arg(QString::fromLatin1(DemoUserId))},
                                                         {QStringLiteral("result"), result},
                                                         {QStringLiteral("times"), 1}});
    QVERIFY(fixture.server().resetRequestCounts());
    QSignalSpy done(session, &UserManager::didFinishChangePassword);
    QSignalSpy failed(session, &UserManager::didFailChangePassword);

    // The call returns true once the change is under way, and the flag is up at once, before the
    // event loop has run.
    QVERIFY(session->changePassword(QStringLiteral("first1")));
    QVERIFY(session->isChangingPassword());
    // Before the first answer: refused, nothing sent, and nobody hears of a failure.
    QVERIFY(!session->changePassword(QStringLiteral("second2")));
    // The sum of both spies waits for one outcome of either kind. A signal for the refused second
    // call would be counted here as well.
    QTRY_COMPARE_WITH_TIMEOUT(done.size() + failed.size(), 1, 15000);
    QCOMPARE(failed.size(), result ? 1 : 0);
    QVERIFY(!session->isChangingPassword());
    // Two calls were made, but only the first reached the server.
    QCOMPARE(fixture.server().requestCount(route), 1);
    // The user in memory and the stored account must agree, and neither may hold the password of
    // the refused second call.
    QCOMPARE(session->user()->password(), stored);
    QCOMPARE(session->globalDatabase()->loadLastLoginUser().password(), stored);

    // Answered, the next change goes out and stores its own password.
    QVERIFY(session->changePassword(QStringLiteral("third3")));
    // In the accepted row this is the second success, 1 + 1 = 2. In the refused row the first
    // change failed, so it is the first, 0 + 1 = 1.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), result ? 1 : 2, 15000);
    QCOMPARE(session->globalDatabase()->loadLastLoginUser().password(), QStringLiteral("third3"));
}

// The mode is passed to the server. Even with nothing newer a result is expected, with its second
// argument false.
void TestSessionLogin::versionCheck_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<bool>("forced");
    QTest::newRow("none") << "none" << false << false;
    QTest::newRow("newer") << "newer" << true << false;
    QTest::newRow("forced") << "forced" << true << true;
}

void TestSessionLogin::versionCheck()
{
    QFETCH(QString, mode);
    QFETCH(bool, newer);
    QFETCH(bool, forced);
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    fixture.server().admin(QStringLiteral("software"), {{QStringLiteral("mode"), mode}});
    VersionUpdater *updater = fixture.session()->versionUpdater();
    QSignalSpy result(updater, &VersionUpdater::checkVersionResult);
    QSignalSpy cancelled(updater, &VersionUpdater::checkVersionCancelled);
    updater->cancel(); // nothing runs: nothing happens
    QCOMPARE(cancelled.size(), 0);
    fixture.server().resetRequestCounts();
    // The two calls follow each other without the event loop running between them, so the second
    // meets a check that is still open. One request goes out, and the third argument of the result
    // is the true of the first call.
    updater->checkNew(true);
    updater->checkNew(false); // joins nothing, sends nothing
    QVERIFY(result.wait(15000));
    QCOMPARE(fixture.server().requestCount(QStringLiteral("GET /pda/software")), 1);
    QCOMPARE(result.first().at(1).toBool(), newer);
    QCOMPARE(result.first().at(2).toBool(), true);
    QCOMPARE(result.first().at(0).toMap().value(QStringLiteral("compellent")).toBool(), forced);
}

void TestSessionLogin::unreadPollRearmsAndStopsAtLogout()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    // The interval is shortened before the sign-in, so the polling that starts with the login
    // already runs at 100 ms.
    SessionTimers::setInterval(SessionTimers::UnreadCountPoll, 100);
    UserManager *session = fixture.session();
    QSignalSpy countChanged(session, &UserManager::cdFlowActionCountChanged);
    fixture.server().resetRequestCounts();
    QVERIFY(fixture.signIn(kDemo, kPassword));
    const QString route = QStringLiteral("POST /pda/{uid}/userinfo/unread_num");
    // One request could come from the login alone. Three show that the timer is armed again after
    // an answer.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.server().requestCount(route) >= 3, 15000);
    QVERIFY(countChanged.size() >= 1); // the demo account has activity items
    QVERIFY(session->circleFlowCount() > 0);

    // A failed poll re-arms the timer too.
    fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/userinfo/unread_num").arg(QString::fromLatin1(DemoUserId))},
                                                     {QStringLiteral("result"), 500}});
    // The fault has no limit and stays for all later polls. One request more might already have
    // been on its way, so two more are awaited: the second can only follow from a failed poll.
    const int before = fixture.server().requestCount(route);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.server().requestCount(route) >= before + 2, 15000);

    session->logout(false);
    QVERIFY(!session->unreadCountPullTask()->isPolling());
    QVERIFY(!session->unreadCountPullTask()->isTimerActive());
}

// A small local web server plays a normal redirect, an endless one, a missing file and a redirect
// to a local file. One handle runs through all of them, so it must be usable again after each
// failure.
void TestSessionLogin::installerDownloadFollowsRedirectsAndCleansUp()
{
    SessionFixture fixture;
    TestHttpServer web;
    QVERIFY(web.listen());
    CannedResponse moved;
    moved.status = 302;
    // The target is only a path, so it has to be resolved against the address of the request.
    moved.headers << qMakePair(QByteArray("Location"), QByteArray("/files/setup.bin"));
    web.setResponse("/latest", moved);
    CannedResponse installer;
    installer.body = QByteArray(100000, 'x');
    web.setResponse("/files/setup.bin", installer);
    CannedResponse loop;
    // This address redirects to itself, and only the limit on redirects ends the download.
    loop.status = 302;
    loop.headers << qMakePair(QByteArray("Location"), QByteArray("/loop"));
    web.setResponse("/loop", loop);
    CannedResponse missing;
    missing.status = 404;
    web.setResponse("/missing", missing);
    QTemporaryDir local;
    const QString localFile = local.filePath(QStringLiteral("hostname"));
    QFile localSource(localFile);
    // The local file really exists and has content. A download from it can thus fail only because
    // its scheme is refused, not because there is nothing to read.
    QVERIFY(localSource.open(QIODevice::WriteOnly) && localSource.write("a local file") > 0);
    localSource.close();
    CannedResponse toLocal;
    toLocal.status = 302;
    toLocal.headers << qMakePair(QByteArray("Location"), QUrl::fromLocalFile(localFile).toEncoded());
    web.setResponse("/to-local", toLocal);

    // A file of the user's in the folder is never touched.
    QDir().mkpath(DownloadNewVersionHandle::downloadFolder());
    const QString foreign = DownloadNewVersionHandle::downloadFolder() + QStringLiteral("/notes.txt");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(foreign).open(QIODevice::WriteOnly);

    DownloadNewVersionHandle handle;
    QSignalSpy finished(&handle, &DownloadNewVersionHandle::updateVersionDownloadFinished);
    QSignalSpy failed(&handle, &DownloadNewVersionHandle::updateVersionDownloadFailed);
    // The name tries to climb two folders up. The target must still lie directly in the download
    // folder, as vek-setup.bin.
    handle.setUrl(web.url(QStringLiteral("/latest")), QStringLiteral("../../vek-setup.bin"));
    QCOMPARE(QFileInfo(handle.targetPath()).dir().absolutePath(),
             QDir(DownloadNewVersionHandle::downloadFolder()).absolutePath());
    handle.download();
    QVERIFY(finished.wait(15000));
    // The size matches the body behind the redirect, so the installer itself was stored and not
    // the reply that pointed to it.
    QCOMPARE(QFileInfo(handle.targetPath()).size(), qint64(100000));

    // Each failure is told once (one box), leaves no file, and nothing but http(s) is fetched,
    // neither as the first URL nor as a redirect.
    const QList<QPair<QString, QString>> failures{
        {web.url(QStringLiteral("/missing")), QStringLiteral("second.bin")},
        {web.url(QStringLiteral("/loop")), QStringLiteral("third.bin")},
        {QUrl::fromLocalFile(localFile).toString(), QStringLiteral("fourth.bin")},
        {web.url(QStringLiteral("/to-local")), QStringLiteral("fifth.bin")},
    };
    for (const auto &failure : failures) {
        finished.clear();
        failed.clear();
        handle.setUrl(failure.first, failure.second);
        handle.download();
        QTRY_VERIFY2_WITH_TIMEOUT(!failed.isEmpty() || !finished.isEmpty(), qPrintable(failure.first), 15000);
        QTRY_VERIFY(!handle.isDownloading());
        // Running the event loop once more delivers a second failure signal that may still be
        // queued, before the count is compared with 1.
        QCoreApplication::processEvents();
        QVERIFY2(finished.isEmpty(), qPrintable(failure.first));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("连接服务器异常，版本更新失败!"));
        QVERIFY2(!QFile::exists(handle.targetPath()), qPrintable(failure.first));
    }
    // /latest, /files/setup.bin, /missing and /to-local make 4 requests. The loop adds its first
    // request and at most MaxRedirects more, which leaves one to spare. The file address never
    // reaches this server.
    QVERIFY(web.requestCount() <= 4 + DownloadNewVersionHandle::MaxRedirects + 2);

    // The clean-up takes the installer that was downloaded but leaves the user's own file in the
    // same folder.
    DownloadNewVersionHandle::removeDownloadedInstallers();
    QVERIFY(!QFile::exists(DownloadNewVersionHandle::downloadFolder() + QStringLiteral("/vek-setup.bin")));
    QVERIFY(QFile::exists(foreign));
}

// The macro supplies main() with an application object and runs the slots. The .moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same unit, below the class.
QTEST_MAIN(TestSessionLogin)
#include "tst_sessionlogin.moc"
