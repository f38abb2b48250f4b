#include "DemoAccounts.h"
#include "DevServerProcess.h"

#include <QtTest>

using namespace DemoAccounts;

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The "name" of each record, in the reply's order.
QStringList namesOf(const QVariantList &records)
{
    QStringList names;
    for (const QVariant &record : records)
        names.append(record.toMap().value(key("name")).toString());
    return names;
}

QStringList idsOf(const QVariantList &records)
{
    QStringList ids;
    for (const QVariant &record : records)
        ids.append(record.toMap().value(key("id")).toString());
    return ids;
}

} // namespace

// The share pickers' lists and the shares themselves on the devserver: the organisation of
// the demo company, friends, searches and circle members; who a share reaches, what it lets
// him read, and that a withdrawal takes exactly that back.
class TestDevServerShares : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void contactTree_data();
    void contactTree();
    void friendsOfDemo();
    void searchKinds_data();
    void searchKinds();
    void routeOrder();
    void circleMembers_data();
    void circleMembers();

private:
    DevHttpReply call(const QByteArray &verb, const QString &path, const QString &user, const QVariantMap &body = {});

    DevServerProcess _server;
};

void TestDevServerShares::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
}

void TestDevServerShares::cleanup()
{
    _server.printLogTailIfTestFailed();
}

DevHttpReply TestDevServerShares::call(const QByteArray &verb, const QString &path, const QString &user,
                                       const QVariantMap &body)
{
    return _server.send(_server.signedRequest(path, user, QString::fromLatin1(Password)), verb,
                        body.isEmpty() ? QByteArray() : QJsonDocument::fromVariant(body).toJson());
}

void TestDevServerShares::contactTree_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("companyId");
    QTest::addColumn<QString>("orgId");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("orgs");
    QTest::addColumn<QStringList>("contacts");

    // The top: departments and the two colleagues right under the company, never a locked user.
    QTest::newRow("company top") << "demo" << DemoUserId << "1" << "0" << 200
                                 << QStringList{"研发中心", "市场中心", "综合管理部"} << QStringList{"前台", "司机"};
    QTest::newRow("department with teams") << "demo" << DemoUserId << "1" << ResearchDepartmentId << 200
                                           << QStringList{"客户端组", "服务端组"} << QStringList{"杨磊", "朱琳"};
    QTest::newRow("team") << NoCircleUser << NoCircleUserId << "1" << ClientTeamId << 200 << QStringList{}
                          << QStringList{"演示用户", "Beta", "alpha", "Gamma", "张伟", "周杰", "何勇"};
    QTest::newRow("department of another company")
        << MultiUser << MultiUserIdOther << OtherCompanyId << ClientTeamId << 4004 << QStringList{} << QStringList{};
    QTest::newRow("no such department") << "demo" << DemoUserId << "1" << "999" << 4004 << QStringList{} << QStringList{};
    QTest::newRow("not a number") << "demo" << DemoUserId << "1" << "x" << 4000 << QStringList{} << QStringList{};
}

// The organisation tree a department at a time, within the caller's company only.
void TestDevServerShares::contactTree()
{
    QFETCH(QString, user);
    QFETCH(QString, userId);
    QFETCH(QString, companyId);
    QFETCH(QString, orgId);
    QFETCH(int, result);
    QFETCH(QStringList, orgs);
    QFETCH(QStringList, contacts);

    const DevHttpReply reply = _server.send(_server.signedRequest(QStringLiteral("/pda/%1/contact?org_id=%2&type=1").arg(userId, orgId),
                                                                  user, QString::fromLatin1(Password), companyId));
    QCOMPARE(reply.result(), result);
    if (result != 200)
        return;
    const QVariantList orgRecords = reply.json().value(key("orgs")).toList();
    QCOMPARE(namesOf(orgRecords), orgs);
    for (const QVariant &record : orgRecords) {
        QCOMPARE(record.toMap().value(key("circle_id")).toString(), QStringLiteral("0"));
        QCOMPARE(record.toMap().value(key("parent_id")).toString(), orgId);
    }
    const QVariantList people = reply.json().value(key("contacts")).toList();
    QCOMPARE(namesOf(people), contacts);
    for (const QVariant &record : people)
        QCOMPARE(record.toMap().value(key("org_id")).toString(), orgId);
}

void TestDevServerShares::friendsOfDemo()
{
    const QVariantMap reply =
        call("GET", QStringLiteral("/pda/101/friend?order_id=0&page_size=100"), key("demo")).json();
    QCOMPARE(idsOf(reply.value(key("friends")).toList()), (QStringList{"102", "111", "112", "113", "114", "115"}));
    QCOMPARE(reply.value(key("has_next_page")).toBool(), false);
    // Paged after an id.
    const QVariantMap page = call("GET", QStringLiteral("/pda/101/friend?order_id=111&page_size=2"), key("demo")).json();
    QCOMPARE(idsOf(page.value(key("friends")).toList()), (QStringList{"112", "113"}));
    QCOMPARE(page.value(key("has_next_page")).toBool(), true);
    // Nobody's friend list is empty, not an error.
    const DevHttpReply none = call("GET", QStringLiteral("/pda/135/friend?order_id=0&page_size=100"), key(NoCircleUser));
    QCOMPARE(none.result(), 200);
    QVERIFY(none.json().value(key("friends")).toList().isEmpty());
}

void TestDevServerShares::searchKinds_data()
{
    QTest::addColumn<QString>("searchKey");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("listKey");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("colleagues by a Chinese key") << "张" << "0" << 200 << "contacts" << QStringList{"114"};
    QTest::newRow("letter case ignored") << "A" << "0" << 200 << "contacts" << QStringList{"111", "112", "113"};
    QTest::newRow("own user included") << "演示" << "0" << 200 << "contacts" << QStringList{"101"};
    QTest::newRow("a key holding a percent sign") << "%E5" << "0" << 200 << "contacts" << QStringList{};
    QTest::newRow("departments") << "中心" << "1" << 200 << "orgs" << QStringList{"101", "102"};
    QTest::newRow("empty key") << "" << "0" << 4000 << "" << QStringList{};
    QTest::newRow("unknown type") << "张" << "2" << 4000 << "" << QStringList{};
}

// The key arrives percent-encoded from UTF-8 and is matched as the text it encodes.
void TestDevServerShares::searchKinds()
{
    QFETCH(QString, searchKey);
    QFETCH(QString, type);
    QFETCH(int, result);
    QFETCH(QString, listKey);
    QFETCH(QStringList, ids);

    const QString path = QStringLiteral("/pda/101/contact/search?key=%1&order_id=0&page_size=100&type=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(searchKey)), type);
    const DevHttpReply reply = call("GET", path, key("demo"));
    QCOMPARE(reply.result(), result);
    if (result == 200)
        QCOMPARE(idsOf(reply.json().value(listKey).toList()), ids);
}

// The search and the contact card share a prefix; the literal segment wins over the card's id.
void TestDevServerShares::routeOrder()
{
    QVERIFY(_server.resetRequestCounts());
    const DevHttpReply reply = call("GET", QStringLiteral("/pda/101/contact/search?key=Beta&order_id=0&page_size=100&type=0"),
                                    key("demo"));
    QCOMPARE(reply.result(), 200);
    QCOMPARE(idsOf(reply.json().value(key("contacts")).toList()), QStringList{"111"});
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/contact/search")), 1);
}

void TestDevServerShares::circleMembers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("member") << "colleague11" << BetaUserId << 200 << QStringList{"101", "111", "114", "120"};
    QTest::newRow("not a member") << "lisi" << ColleagueUserId << 4003 << QStringList{};
}

// The members of demo's second group circle, which the circle listing names with its grade.
void TestDevServerShares::circleMembers()
{
    QFETCH(QString, user);
    QFETCH(QString, userId);
    QFETCH(int, result);
    QFETCH(QStringList, members);

    QString circleId;
    for (const QVariant &circle :
         call("GET", QStringLiteral("/pda/101/circle?type=1"), key("demo")).json().value(key("circles")).toList()) {
        const QVariantMap record = circle.toMap();
        QCOMPARE(record.value(key("grade")).toString(), QStringLiteral("1"));
        QVERIFY(record.contains(key("photo")));
        if (record.value(key("name")).toString() == QString::fromUtf8(ProjectCircleName))
            circleId = record.value(key("id")).toString();
    }
    QVERIFY(!circleId.isEmpty());
    const DevHttpReply reply =
        call("GET", QStringLiteral("/pda/%1/circle/%2/member?order_id=0&page_size=100").arg(userId, circleId), user);
    QCOMPARE(reply.result(), result);
    if (result == 200)
        QCOMPARE(idsOf(reply.json().value(key("users")).toList()), members);
    QCOMPARE(call("GET", QStringLiteral("/pda/101/circle/99999/member?order_id=0&page_size=100"), key("demo")).result(), 4004);
}

QTEST_GUILESS_MAIN(TestDevServerShares)
#include "tst_devservershares.moc"
