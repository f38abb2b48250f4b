/*
 * Runs the share client against a local devserver and checks both sides: the signal it answers
 * with, and what the server then holds. The fixture starts the server once and signs in as demo.
 * Before each test or data row, faults and request counts are cleared and the revision is put back
 * to 7. Tests create fresh items under demo's top folder, share them through shareAndWait, then
 * read the server's request log and share rows. Because request counts are compared exactly, no
 * test may rely on requests sent by an earlier one.
 */
#include "SharedClient.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "SessionFixture.h"

#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace DemoAccounts;

namespace {

// Upper limit in milliseconds for one answer. The waits end as soon as the answer is there, so a
// large value costs time only when a test fails.
const int kWaitMs = 20000;
// The route strings are lookup keys for the server's request log, with the placeholders written
// literally. They are compared as text, so they must keep the server's spelling.
const QString kShareRoute = QStringLiteral("POST /pda/{uid}/fcommon/share");
const QString kSecondShareRoute = QStringLiteral("POST /pda/{uid}/fcommon/second_share");
const QString kWithdrawRoute = QStringLiteral("DELETE /pda/{uid}/fcommon/{id}/share");
const QString kLisiId = QString::fromLatin1(ColleagueUserId);

// Decodes as UTF-8 because some literals are Chinese; a Latin-1 conversion would turn each of
// their bytes into a character of its own.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Keeps the order and the length of the list: a record without the key gives an empty string
// rather than being skipped. Share rows name their users under "user_id", hence the second
// parameter.
QStringList idsOf(const QVariantList &records, const char *idKey = "id")
{
    QStringList ids;
    for (const QVariant &record : records)
        ids << record.toMap().value(key(idKey)).toString();
    return ids;
}

// The URL queries of a route's requests, without the body fields the request log adds.
QStringList urlQueries(DevServerProcess &server, const QString &route)
{
    QStringList queries;
    for (const QString &query : server.requestQueries(route)) {
        QStringList pairs = query.split(QLatin1Char('&'));
        // Drops the pairs that start with "body." and keeps the order of the rest:
        // "revision=7&body.a=1&body.b=2" becomes "revision=7". A query made up of body fields
        // alone becomes an empty string, so the list still has one entry per request.
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [](const QString &pair) { return pair.startsWith(QLatin1String("body.")); }),
                    pairs.end());
        queries << pairs.join(QLatin1Char('&'));
    }
    return queries;
}

} // namespace

// Shares and withdrawals sent by the share client to a devserver, signed in as demo.
class TestSharedClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shareBody_data();
    void shareBody();
    void shareReachesRecipients();
    void concurrentWithdrawals_data();
    void concurrentWithdrawals();
    void replyOutcome_data();
    void replyOutcome();

private:
    DevHttpReply call(const QByteArray &verb, const QString &path, const QString &user, const QVariantMap &body = {});
    QString newFile(const QString &name);
    QString newFolder(const QString &name);
    // The users the item is shared with, by id.
    QStringList sharedWith(const QString &itemId);
    bool canDownload(const QString &fileId, const QString &user, const QString &userId);
    void setRevision(int revision);
    // Shares through a client and waits for its answer; the arguments of didFinished or didFailed.
    QList<QVariant> shareAndWait(const QStringList &files, const QStringList &folders, const QString &users,
                                 const QString &circles, const QString &orgs, int mode, bool *finished);

    // One server and one session serve all tests of the class, so items and shares made by one
    // test are still there in the next.
    SessionFixture _fixture;
    QString _demoTop;
    // Is not reset between tests, so two items with the same base name still get different names
    // in the one folder they share.
    int _itemCount = 0;
};

void TestSharedClient::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, which works for these types only once they
    // are registered. It has to happen before the first spy is made.
    qRegisterMetaType<SharedClient::Action>();
    qRegisterMetaType<HTTPErrorSP>();
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    // The listing is asked for with -1 as the folder id, which is no parent to create items under.
    // The real id of the top is taken from the parent_id of the first folder listed, so demo's
    // disk must hold at least one folder; otherwise the check below stops the run.
    const QVariantMap top = call("GET", QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2"), key(DemoUser)).json();
    _demoTop = top.value(key("my_disk")).toMap().value(key("folders")).toList().value(0).toMap().value(key("parent_id")).toString();
    QVERIFY(!_demoTop.isEmpty());
}

void TestSharedClient::init()
{
    // Runs before every data row too. A fault left armed by a failed row would otherwise answer
    // the next row's share, and leftover counts would break the exact comparisons.
    _fixture.server().admin(key("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
    setRevision(7);
}

void TestSharedClient::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

DevHttpReply TestSharedClient::call(const QByteArray &verb, const QString &path, const QString &user,
                                    const QVariantMap &body)
{
    DevServerProcess &server = _fixture.server();
    // Signs the path for the given user, so a test can act as a recipient without touching the
    // client's own session. An empty map sends no payload at all instead of an empty JSON object.
    return server.send(server.signedRequest(path, user, key(Password)), verb,
                       body.isEmpty() ? QByteArray() : QJsonDocument::fromVariant(body).toJson());
}

QString TestSharedClient::newFile(const QString &name)
{
    // The counter makes names such as "body-1.txt" and "body-2.txt". The file gets a single
    // version whose content is the bytes of the base name.
    return _fixture.server().addFileWithVersions(_demoTop, QStringLiteral("%1-%2.txt").arg(name).arg(++_itemCount),
                                                 {name.toUtf8()});
}

QString TestSharedClient::newFolder(const QString &name)
{
    return _fixture.server().addFolder(_demoTop, QStringLiteral("%1-%2").arg(name).arg(++_itemCount));
}

QStringList TestSharedClient::sharedWith(const QString &itemId)
{
    // Asks the server's admin path rather than the client, so the result does not depend on the
    // code under test. Sorting frees the comparisons from the order in which the server lists the
    // rows.
    const QVariantList rows = _fixture.server().admin(key("shares"), {{key("item_id"), itemId}}).value(key("shares")).toList();
    QStringList users = idsOf(rows, "user_id");
    users.sort();
    return users;
}

bool TestSharedClient::canDownload(const QString &fileId, const QString &user, const QString &userId)
{
    return call("GET",
                QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=0&file_version=0").arg(userId, fileId),
                user)
               .result()
        == 200;
}

void TestSharedClient::setRevision(int revision)
{
    // A negative revision removes the entry, so that a test can see what the client sends when
    // there is none. sync() writes the file out before any client reads it.
    QSettings options(gAppUserOptionsPath(), QSettings::IniFormat);
    if (revision < 0)
        options.remove(key("app/revision"));
    else
        options.setValue(key("app/revision"), revision);
    options.sync();
}

QList<QVariant> TestSharedClient::shareAndWait(const QStringList &files, const QStringList &folders,
                                               const QString &users, const QString &circles, const QString &orgs,
                                               int mode, bool *finished)
{
    // The client lives for this one call, and both spies are connected before the share starts, so
    // an early answer is not lost.
    SharedClient client(nullptr);
    QSignalSpy done(&client, &SharedClient::didFinished);
    QSignalSpy failed(&client, &SharedClient::didFailed);
    client.share(files, folders, users, circles, orgs, mode);
    // Waits in slices of 100 ms, at most 20000 / 100 = 200 rounds. A finish ends its slice at
    // once; a failure is noticed when the current slice is over, since wait() listens to
    // didFinished alone.
    for (int i = 0; i < kWaitMs / 100 && done.isEmpty() && failed.isEmpty(); ++i)
        done.wait(100);
    *finished = !done.isEmpty();
    // After a timeout both spies are empty and value(0) gives an empty list. Callers then read
    // invalid variants instead of running past the end.
    return done.isEmpty() ? failed.value(0) : done.value(0);
}

void TestSharedClient::shareBody_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("revision"); // -1: none in the options file
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("query");

    // The devserver refuses a body that leaves a key out: an empty list must go as "".
    QTest::newRow("empty file list") << false << true << 1 << 7 << kShareRoute << "revision=7";
    QTest::newRow("empty folder list") << true << false << 1 << 7 << kShareRoute << "revision=7";
    // Mode 0 is the one mode in this table that goes to the second route; 1 and -1 both use the
    // first.
    QTest::newRow("mode 0 re-shares") << true << true << 0 << 7 << kSecondShareRoute << "revision=7";
    QTest::newRow("mode 1") << true << true << 1 << 7 << kShareRoute << "revision=7";
    QTest::newRow("mode -1") << true << true << -1 << 7 << kShareRoute << "revision=7";
    // With the entry removed, the query still carries a revision, as 0.
    QTest::newRow("no revision in the options") << true << false << 1 << -1 << kShareRoute << "revision=0";
}

void TestSharedClient::shareBody()
{
    QFETCH(bool, withFile);
    QFETCH(bool, withFolder);
    QFETCH(int, mode);
    QFETCH(int, revision);
    QFETCH(QString, route);
    QFETCH(QString, query);

    // Overrides the 7 set by init() and must come before the share, so that the client finds this
    // row's value.
    setRevision(revision);
    const QStringList files = withFile ? QStringList{newFile(key("body"))} : QStringList();
    const QStringList folders = withFolder ? QStringList{newFolder(key("body"))} : QStringList();
    bool finished = false;
    const QList<QVariant> answer = shareAndWait(files, folders, kLisiId, QString(), QString(), mode, &finished);
    // The second argument is an error object after didFailed. After a timeout the list is empty,
    // the pointer is null and the text reads "no answer".
    QVERIFY2(finished, qPrintable(answer.value(1).value<HTTPErrorSP>() ? answer.value(1).value<HTTPErrorSP>()->message()
                                                                        : QStringLiteral("no answer")));
    QCOMPARE(answer.value(0).value<SharedClient::Action>(), SharedClient::AddShare);
    QCOMPARE(answer.value(1).toString(), key("分享成功"));

    // The other route must stay at zero, so a client that sent the share to both would fail here.
    const QString otherRoute = route == kShareRoute ? kSecondShareRoute : kShareRoute;
    QCOMPARE(_fixture.server().requestCount(route), 1);
    QCOMPARE(_fixture.server().requestCount(otherRoute), 0);
    QCOMPARE(urlQueries(_fixture.server(), route), QStringList{query});
    for (const QString &item : files + folders)
        QCOMPARE(sharedWith(item), QStringList{kLisiId});
}

// Users, a department and a circle named in one share all receive it: each may read the
// items, and a named user finds the chat message that carries them.
void TestSharedClient::shareReachesRecipients()
{
    const QString file = newFile(key("reach"));
    const QString folder = newFolder(key("reach"));
    const QString circle = [this] {
        for (const QVariant &record : call("GET", QStringLiteral("/pda/101/circle?type=1"), key(DemoUser)).json().value(key("circles")).toList()) {
            if (record.toMap().value(key("name")).toString() == key(ProjectCircleName))
                return record.toMap().value(key("id")).toString();
        }
        return QString();
    }();
    QVERIFY(!circle.isEmpty());
    // Reads one page of at most 100 members; the expected list is complete as long as the circle
    // is no larger than that.
    const QStringList circleMembers =
        idsOf(call("GET", QStringLiteral("/pda/101/circle/%1/member?order_id=0&page_size=100").arg(circle), key(DemoUser))
                  .json()
                  .value(key("users"))
                  .toList());
    const QStringList departmentMembers =
        idsOf(call("GET", QStringLiteral("/pda/101/contact?org_id=%1&type=1").arg(key(EastSalesDepartmentId)), key(DemoUser))
                  .json()
                  .value(key("contacts"))
                  .toList());
    // A precondition for the download check further down: this user is not named in the share, so
    // the department has to bring him in.
    QVERIFY(departmentMembers.contains(key(MultiUserIdMain)));

    bool finished = false;
    shareAndWait({file}, {folder}, kLisiId, circle, key(EastSalesDepartmentId), 1, &finished);
    QVERIFY(finished);

    QStringList expected = QStringList{kLisiId} + circleMembers + departmentMembers;
    // The sharer may belong to the circle or the department but gets no share of his own items.
    // Someone reached in several ways counts once, and the list is sorted because sharedWith()
    // sorts its result.
    expected.removeAll(key(DemoUserId));
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(sharedWith(file), expected);
    QCOMPARE(sharedWith(folder), expected);
    QVERIFY(canDownload(file, key(ColleagueUser), kLisiId));
    QVERIFY(canDownload(file, key(MultiUser), key(MultiUserIdMain)));
    // The colleague reads the folder under his own id, 102, and names the sharer, 101, in the
    // query.
    QCOMPARE(call("GET", QStringLiteral("/pda/102/folder/%1?share_user_id=101").arg(folder), key(ColleagueUser)).result(),
             200);

    const QVariantList messages =
        call("GET", QStringLiteral("/pda/102/message/user/101?order_id=-1&page_size=50&type=0"), key(ColleagueUser))
            .json()
            .value(key("messages"))
            .toList();
    QVariantMap notice;
    // The file is new in this test, so its id singles out the message among older ones. Without a
    // match the notice stays empty and the comparison of its content fails.
    for (const QVariant &message : messages) {
        if (idsOf(message.toMap().value(key("attachment")).toList()).contains(file))
            notice = message.toMap();
    }
    QCOMPARE(notice.value(key("content")).toString(), key("我给你分享了下面文件"));
    QStringList attached = idsOf(notice.value(key("attachment")).toList());
    attached.sort();
    QStringList items{file, folder};
    items.sort();
    QCOMPARE(attached, items);
}

void TestSharedClient::concurrentWithdrawals_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << false;
    QTest::newRow("folder") << true;
}

// Two withdrawals of one item started in one turn both reach the devserver, and only the
// users they name lose the share.
void TestSharedClient::concurrentWithdrawals()
{
    QFETCH(bool, folder);
    const QString item = folder ? newFolder(key("withdraw")) : newFile(key("withdraw"));
    // This user is shared with but not withdrawn, which shows that a withdrawal does not clear the
    // whole share.
    const QString kept = key(BetaUserId);
    bool finished = false;
    shareAndWait(folder ? QStringList() : QStringList{item}, folder ? QStringList{item} : QStringList(),
                 QStringList{kLisiId, key(MultiUserIdMain), kept}.join(QLatin1Char(',')), QString(), QString(), 1,
                 &finished);
    QVERIFY(finished);
    QCOMPARE(sharedWith(item).size(), 3);

    SharedClient client(nullptr);
    QSignalSpy done(&client, &SharedClient::didFinished);
    QSignalSpy failed(&client, &SharedClient::didFailed);
    // The event loop does not run between the two calls, so the second starts before the first can
    // have been answered.
    if (folder) {
        client.cancelFolderShare(item, kLisiId);
        client.cancelFolderShare(item, key(MultiUserIdMain));
    } else {
        client.cancelFileShare(item, kLisiId);
        client.cancelFileShare(item, key(MultiUserIdMain));
    }
    // Counts answers of both kinds, so a failed withdrawal ends the wait and is reported by the
    // next check instead of by a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(done.size() + failed.size(), 2, kWaitMs);
    QCOMPARE(failed.size(), 0);
    const auto action = folder ? SharedClient::CancelFolderShare : SharedClient::CancelFileShare;
    for (const QList<QVariant> &answer : done) {
        QCOMPARE(answer.value(0).value<SharedClient::Action>(), action);
        QCOMPARE(answer.value(1).toString(), key("取消分享成功"));
    }
    QCOMPARE(_fixture.server().requestCount(kWithdrawRoute), 2);
    const QString objectType = folder ? key("obj_type=1") : key("obj_type=0");
    // Both requests carry the same query, so the order in which they reach the server does not
    // matter here.
    QCOMPARE(urlQueries(_fixture.server(), kWithdrawRoute), (QStringList{objectType, objectType}));
    QCOMPARE(sharedWith(item), QStringList{kept});
}

void TestSharedClient::replyOutcome_data()
{
    QTest::addColumn<QVariantMap>("fault");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("message");

    // A null "message" among the forced fields leaves the key out of the reply.
    QTest::newRow("success without message")
        << QVariantMap{{key("result"), 200}, {key("fields"), QVariantMap{{key("message"), QVariant()}}}}
        << true << QString();
    QTest::newRow("server error") << QVariantMap{{key("result"), 500}, {key("message"), key("boom")}} << false
                                  << key("boom");
}

void TestSharedClient::replyOutcome()
{
    QFETCH(QVariantMap, fault);
    QFETCH(bool, finished);
    QFETCH(QString, message);

    // The fault is tied to the first share route, which mode 1 uses, and serves one request.
    // Creating the file while it is armed does not use it up.
    fault.insert(key("path"), QStringLiteral("/pda/101/fcommon/share"));
    fault.insert(key("times"), 1);
    QVERIFY(!_fixture.server().admin(key("fault"), fault).value(key("id")).toString().isEmpty());
    bool didFinish = false;
    const QList<QVariant> answer =
        shareAndWait({newFile(key("outcome"))}, {}, kLisiId, QString(), QString(), 1, &didFinish);
    QCOMPARE(didFinish, finished);
    QCOMPARE(answer.value(0).value<SharedClient::Action>(), SharedClient::AddShare);
    // A success without a message still finishes, with an empty text rather than a default one.
    if (finished) {
        QCOMPARE(answer.value(1).toString(), QString());
    } else {
        const HTTPErrorSP error = answer.value(1).value<HTTPErrorSP>();
        QVERIFY(error);
        QCOMPARE(error->message(), message);
    }
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// here, after the declaration.
QTEST_MAIN(TestSharedClient)
#include "tst_sharedclient.moc"
