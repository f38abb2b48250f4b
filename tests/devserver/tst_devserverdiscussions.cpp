/*
 * Calls one running devserver as several seeded users and checks both the answers and what is
 * listed afterwards. The starting state of a test mostly comes from the admin side, the step under
 * test is a signed call, and the result is read back through the list and member routes a client
 * uses. Discussions are not cleaned up, so the server's data grows from test to test. The tests
 * that expect exactly the seeded discussions therefore have to run before those that add more.
 */
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ListingNames.h"

#include <QUrl>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Reads the bytes as UTF-8, so it can also take names with Chinese text, not just the ASCII keys.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Asks from the newest on, with an empty order_id, for up to 100 discussions. "extra" is added
// after arg() has run, so percent codes in it, such as %25, can't be taken for place markers.
QString listPath(const QString &userId, const QString &extra = QString())
{
    return QStringLiteral("/pda/%1/discussion?type=3&order_id=&page_size=100&ids=").arg(userId) + extra;
}

} // namespace

// The chat page's discussions on the devserver: what a member lists and sees, and the rules
// of who may change a discussion, which the server enforces whatever a client sends.
class TestDevServerDiscussions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // Has to stay first. Qt Test runs the slots in the order they are declared, and this one
    // expects demo to have the four seeded discussions and no others.
    void seededDiscussions();
    // Has to run before create(), which makes a discussion with 讨论 in its name. The keyword check
    // here expects exactly two such names.
    void listFiltersAndCounts();
    void rules_data();
    void rules();
    void create_data();
    void create();
    void memberLimit();
    void friends_data();
    void friends();

private:
    QVariantMap call(const QByteArray &verb, const QString &path, const QString &user, const QVariantMap &body = {});
    // A discussion of demo with lisi and 王五; 赵六 left it.
    QString discussion(int type, bool closed = false);
    // "userId" goes into the path and "user" signs the call, so both have to belong to the same
    // person. The same holds for members().
    QVariantList list(const QString &userId, const QString &user, const QString &extra = QString());
    QVariantList members(const QString &discussionId, const QString &userId, const QString &user);

    DevServerProcess _server;
};

void TestDevServerDiscussions::initTestCase()
{
    QString error;
    // A server that does not start ends the run here with its error text, since Qt Test runs no
    // tests after a failure in this slot.
    QVERIFY2(_server.start(&error), qPrintable(error));
}

void TestDevServerDiscussions::cleanup()
{
    _server.printLogTailIfTestFailed();
}

QVariantMap TestDevServerDiscussions::call(const QByteArray &verb, const QString &path, const QString &user,
                                           const QVariantMap &body)
{
    // The accounts used in these tests share one password, so the user name is enough to sign as
    // any of them.
    return _server.signedJson(verb, path, body, user, key(Password));
}

QString TestDevServerDiscussions::discussion(int type, bool closed)
{
    // Each call makes a new discussion, which becomes the newest in its members' lists. 101 is
    // demo, 102 lisi, 103 王五, and 107 is 赵六, recorded as having left. If the admin call fails, the
    // id is empty.
    return _server.admin(QStringLiteral("discussion"), {{key("company_id"), 1},
                                                      {key("owner_id"), 101},
                                                      {key("name"), QStringLiteral("周会")},
                                                      {key("type"), type},
                                                      {key("members"), QVariantList{102, 103}},
                                                      {key("quit"), QVariantList{107}},
                                                      {key("is_closed"), closed}})
        .value(key("id"))
        .toString();
}

QVariantList TestDevServerDiscussions::list(const QString &userId, const QString &user, const QString &extra)
{
    return call("GET", listPath(userId, extra), user).value(key("discussions")).toList();
}

QVariantList TestDevServerDiscussions::members(const QString &discussionId, const QString &userId, const QString &user)
{
    return call("GET", QStringLiteral("/pda/%1/discussion/%2/members?type=0").arg(userId, discussionId), user)
        .value(key("members"))
        .toList();
}

// The demo's discussions of every kind, newest first, as demo lists them; the members of
// lisi's, the owner first, names as stored (markup is text); the markup colleague's card.
void TestDevServerDiscussions::seededDiscussions()
{
    const QVariantList own = list(key(DemoUserId), key(DemoUser));
    QCOMPARE(gTestValuesOf(own, "name"), (QStringList{key(OrganisationDiscussionName), key(CircleDiscussionName),
                                                 key(MarketDiscussionName), key(ProductDiscussionName)}));
    // The organisation's discussion has type 11, a circle's 10 and an ordinary one 0. The rules
    // further down depend on these kinds.
    QCOMPARE(gTestValuesOf(own, "type"), (QStringList{"11", "10", "0", "0"}));
    QCOMPARE(gTestValuesOf(own, "owner_id"),
             (QStringList{key(DemoUserId), key(BetaUserId), key(ColleagueUserId), key(DemoUserId)}));
    QCOMPARE(gTestValuesOf(own, "circle_name"), (QStringList{"产品部", key(ProjectCircleName), "", ""}));
    for (const QVariant &record : own) {
        const QVariantMap map = record.toMap();
        // An ordinary discussion has no circle_id key at all, not even an empty one, so the
        // presence of the key is tested and not its value.
        QCOMPARE(map.contains(key("circle_id")), map.value(key("type")).toInt() != 0);
        QVERIFY(map.value(key("photo")).toString().isEmpty());
    }
    QCOMPARE(own.last().toMap().value(key("new_count")).toInt(), 120); // 产品讨论组's unread messages
    QCOMPARE(own.first().toMap().value(key("new_count")).toInt(), 0);

    // 赵六 left 产品讨论组: he lists none of demo's.
    QCOMPARE(list(key(FormerMemberUserId), key(FormerMemberUser)), QVariantList());

    // Index 2 in the list checked above is the market discussion, which lisi owns. It shows demo
    // as a plain member who may still read who is in it.
    const QString market = own.at(2).toMap().value(key("id")).toString();
    const QVariantList people = members(market, key(DemoUserId), key(DemoUser));
    QCOMPARE(gTestValuesOf(people, "id"),
             (QStringList{key(ColleagueUserId), key(DemoUserId), key(MultiUserIdMain), key(MarkupUserId)}));
    // gTestValuesOf gives the values as text, so truth values appear here as "true" and "false".
    // Only the first member is the owner.
    QCOMPARE(gTestValuesOf(people, "is_owner"), (QStringList{"true", "false", "false", "false"}));
    QCOMPARE(gTestValuesOf(people, "name"), (QStringList{"李四", "演示用户", "王五", key(MarkupUserName)}));
    QCOMPARE(gTestValuesOf(people, "photo"), (QStringList{"", "1", "", ""}));
    // The circle's discussion has the circle's members.
    const QString circleDiscussion = own.at(1).toMap().value(key("id")).toString();
    QCOMPARE(gTestValuesOf(members(circleDiscussion, key(DemoUserId), key(DemoUser)), "id"),
             (QStringList{key(BetaUserId), key(DemoUserId), "114", "120"}));

    const QVariantMap card = call("GET", QStringLiteral("/pda/101/contact/%1").arg(key(MarkupUserId)), key(DemoUser));
    // The card's name and signature are decoded before they are compared, while the names in the
    // member list above are compared as they come.
    QCOMPARE(QUrl::fromPercentEncoding(card.value(key("name")).toByteArray()), key(MarkupUserName));
    QCOMPARE(QUrl::fromPercentEncoding(card.value(key("signature")).toByteArray()), key(MarkupSignature));
}

// A keyword keeps the names that hold it (the text itself, not a pattern); page_size and
// order_id page the list; new_count counts the reader's unread messages of each.
void TestDevServerDiscussions::listFiltersAndCounts()
{
    // Two of the four seeded names contain the keyword. It is percent-encoded because it goes into
    // the query of the address.
    const QString keyword = QStringLiteral("&keyword=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("讨论")));
    QCOMPARE(gTestValuesOf(list(key(DemoUserId), key(DemoUser), keyword), "name"),
             (QStringList{key(MarketDiscussionName), key(ProductDiscussionName)}));
    // %25 is an encoded percent sign. Used as a search pattern it would match every name; taken as
    // plain text it is found in none.
    QCOMPARE(list(key(DemoUserId), key(DemoUser), QStringLiteral("&keyword=%25")), QVariantList());

    const QVariantList all = list(key(DemoUserId), key(DemoUser));
    const QVariantList firstTwo = call("GET", QStringLiteral("/pda/101/discussion?type=3&order_id=&page_size=2&ids="),
                                       key(DemoUser))
                                      .value(key("discussions"))
                                      .toList();
    // The two newest, in the same order as in the full list.
    QCOMPARE(firstTwo, all.mid(0, 2));
    // Goes on from the last record of the first page. That record itself must not come again: the
    // two pages together have to give the full list without a gap or a repeat.
    const QVariantList rest = call("GET", QStringLiteral("/pda/101/discussion?type=3&order_id=%1&page_size=100&ids=")
                                              .arg(firstTwo.last().toMap().value(key("id")).toString()),
                                   key(DemoUser))
                                  .value(key("discussions"))
                                  .toList();
    QCOMPARE(rest, all.mid(2));
    // Another list type than 3 is refused with 4000 and not answered with an empty list.
    QCOMPARE(call("GET", QStringLiteral("/pda/101/discussion?type=1&order_id=&page_size=100&ids="), key(DemoUser))
                 .value(key("result"))
                 .toInt(),
             4000);

    // A new discussion, so that its count starts from nothing and the one message sent below is
    // the only one in it.
    const QString meeting = discussion(0);
    _server.admin(QStringLiteral("chat_message"), {{key("from_user_id"), 102},
                                                  {key("discussion_id"), meeting},
                                                  {key("content"), QStringLiteral("开会了")}});
    // Both lists are read after the message. The same discussion must count 1 for demo and 0 for
    // lisi, so the count belongs to the reader and not to the discussion.
    const QVariantList lisis = list(key(ColleagueUserId), key(ColleagueUser));
    const QVariantList demos = list(key(DemoUserId), key(DemoUser));
    QCOMPARE(gTestValuesOf(demos, "id").first(), meeting);
    QCOMPARE(demos.first().toMap().value(key("new_count")).toInt(), 1);
    QCOMPARE(gTestValuesOf(lisis, "id").first(), meeting);
    QCOMPARE(lisis.first().toMap().value(key("new_count")).toInt(), 0); // his own message
}

// Codes in the rows: 4003 when the caller lacks the right, 4010 when the kind of discussion or the
// owner's role forbids the step, 4000 for a request that makes no sense, 4004 for a discussion
// that is dissolved.
void TestDevServerDiscussions::rules_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path"); // after "/pda/{actor's id}/discussion/{id}"
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("members"); // afterwards, as the present members see it; none: dissolved
    QTest::addColumn<QString>("name");        // afterwards

    const QString demo = key(DemoUser);
    const QString lisi = key(ColleagueUser);
    // The members discussion() puts in, the owner first. Refused rows expect exactly these, as do
    // the rows that change only the name.
    const QStringList same{"101", "102", "103"};
    // Must be the same name that discussion() gives, since the rows without a rename compare
    // against it.
    const QString name = QStringLiteral("周会");
    // The ids go as one text with commas. In the first row "136,111,102" names lisi again, who is
    // in already; he is not doubled, and the members come back with the owner first and the others
    // by id.
    auto ids = [](const char *text) { return QVariantMap{{key("user_ids"), key(text)}}; };
    auto named = [](const QString &text) { return QVariantMap{{key("name"), text}}; };
    const QString twenty(20, QChar(0x540D)); // 名 twenty times

    // Adding: the owner alone, colleagues only, ordinary discussions only; one who left comes back.
    QTest::newRow("owner adds") << 0 << false << demo << QByteArray("POST") << "/invite?type=0" << ids("136,111,102") << 200
                                << QStringList{"101", "102", "103", "111", "136"} << name;
    // Having left is no bar: 赵六 can be added again like anyone else and is then listed once.
    QTest::newRow("owner adds one who left") << 0 << false << demo << QByteArray("POST") << "/invite?type=0" << ids("107")
                                             << 200 << QStringList{"101", "102", "103", "107"} << name;
    QTest::newRow("member adds") << 0 << false << lisi << QByteArray("POST") << "/invite?type=0" << ids("136") << 4003 << same
                                 << name;
    // User 201 belongs to another company. The answer is 4000, and the members stay as they were.
    QTest::newRow("add from another company") << 0 << false << demo << QByteArray("POST") << "/invite?type=0" << ids("201")
                                              << 4000 << same << name;
    // Demo owns this one too, so the refusal comes from the kind of discussion and not from a
    // missing right.
    QTest::newRow("add to a circle's") << 10 << false << demo << QByteArray("POST") << "/invite?type=0" << ids("136") << 4010
                                       << same << name;
    // Only a comma and blanks, so no id is left after splitting. That is an error and not a
    // success that changes nothing.
    QTest::newRow("add nobody") << 0 << false << demo << QByteArray("POST") << "/invite?type=0" << ids(" , ") << 4000 << same
                                << name;
    // The invite route does three things by its type: 0 adds, 1 removes and 2 hands over. Type 3
    // is none of them.
    QTest::newRow("unknown invite type") << 0 << false << demo << QByteArray("POST") << "/invite?type=3" << ids("136")
                                         << 4000 << same << name;
    // Removing: other present members only.
    QTest::newRow("owner removes") << 0 << false << demo << QByteArray("POST") << "/invite?type=1" << ids("102") << 200
                                   << QStringList{"101", "103"} << name;
    QTest::newRow("member removes") << 0 << false << lisi << QByteArray("POST") << "/invite?type=1" << ids("103") << 4003
                                    << same << name;
    QTest::newRow("owner removes himself") << 0 << false << demo << QByteArray("POST") << "/invite?type=1" << ids("101")
                                           << 4000 << same << name;
    // He counts as no member here, although the server still knows that he was one.
    QTest::newRow("remove one who left") << 0 << false << demo << QByteArray("POST") << "/invite?type=1" << ids("107")
                                         << 4000 << same << name;
    QTest::newRow("remove from the organisation's") << 11 << false << demo << QByteArray("POST") << "/invite?type=1"
                                                    << ids("102") << 4010 << same << name;
    // Handing over: to another present member, the new owner listed first.
    QTest::newRow("owner hands over") << 0 << false << demo << QByteArray("POST") << "/invite?type=2" << ids("102") << 200
                                      << QStringList{"102", "101", "103"} << name;
    // A circle's discussion can change its owner, though nobody can be added or removed. Only its
    // membership is fixed.
    QTest::newRow("hand over a circle's") << 10 << false << demo << QByteArray("POST") << "/invite?type=2" << ids("103")
                                          << 200 << QStringList{"103", "101", "102"} << name;
    QTest::newRow("hand over to one who left") << 0 << false << demo << QByteArray("POST") << "/invite?type=2" << ids("107")
                                               << 4000 << same << name;
    // There can be one owner only. Two valid members in one call are refused, and neither of them
    // is chosen.
    QTest::newRow("hand over to two") << 0 << false << demo << QByteArray("POST") << "/invite?type=2" << ids("102,103")
                                      << 4000 << same << name;
    QTest::newRow("member hands over") << 0 << false << lisi << QByteArray("POST") << "/invite?type=2" << ids("103") << 4003
                                       << same << name;
    // Renaming: the owner, 1 to 20 characters once trimmed, any kind.
    QTest::newRow("owner renames, trimmed") << 0 << false << demo << QByteArray("PUT") << "" << named("  新名字 ") << 200
                                            << same << QStringLiteral("新名字");
    // Exactly at the limit, and on an organisation's discussion, so renaming is not tied to
    // ordinary ones.
    QTest::newRow("twenty characters") << 11 << false << demo << QByteArray("PUT") << "" << named(twenty) << 200 << same
                                       << twenty;
    // 21 characters with no blanks to trim away, just over the limit.
    QTest::newRow("twenty-one characters") << 0 << false << demo << QByteArray("PUT") << "" << named(twenty + "名") << 4000
                                           << same << name;
    QTest::newRow("blank name") << 0 << false << demo << QByteArray("PUT") << "" << named("   ") << 4000 << same << name;
    QTest::newRow("member renames") << 0 << false << lisi << QByteArray("PUT") << "" << named("他的名字") << 4003 << same
                                    << name;
    // Someone who was never in the discussion gets the same 4003 as a plain member.
    QTest::newRow("stranger renames") << 0 << false << key(NoCircleUser) << QByteArray("PUT") << "" << named("别人的")
                                      << 4003 << same << name;
    // Dissolving and leaving.
    QTest::newRow("owner dissolves") << 0 << false << demo << QByteArray("DELETE") << "?type=1" << QVariantMap() << 200
                                     << QStringList() << QString();
    QTest::newRow("member dissolves") << 0 << false << lisi << QByteArray("DELETE") << "?type=1" << QVariantMap() << 4003
                                      << same << name;
    QTest::newRow("member leaves") << 0 << false << lisi << QByteArray("DELETE") << "?type=0" << QVariantMap() << 200
                                   << QStringList{"101", "103"} << name;
    // The owner can neither remove himself (4000) nor leave (4010), so the discussion is never
    // left without one. He has to hand it over or dissolve it.
    QTest::newRow("owner leaves") << 0 << false << demo << QByteArray("DELETE") << "?type=0" << QVariantMap() << 4010 << same
                                  << name;
    QTest::newRow("member leaves a circle's") << 10 << false << lisi << QByteArray("DELETE") << "?type=0" << QVariantMap()
                                              << 4010 << same << name;
    // Leaving twice is refused: the second time he is no longer a member, so he lacks the right.
    QTest::newRow("one who left leaves") << 0 << false << key(FormerMemberUser) << QByteArray("DELETE") << "?type=0"
                                         << QVariantMap() << 4003 << same << name;
    // Reading the members: present members of an open discussion.
    QTest::newRow("member reads members") << 0 << false << lisi << QByteArray("GET") << "/members?type=0" << QVariantMap()
                                          << 200 << same << name;
    QTest::newRow("one who left reads members") << 0 << false << key(FormerMemberUser) << QByteArray("GET")
                                                << "/members?type=0" << QVariantMap() << 4003 << same << name;
    // Even its owner gets 4004, as if it did not exist. It shows no members and is in no list, so
    // both expected values are empty.
    QTest::newRow("dissolved one") << 0 << true << demo << QByteArray("PUT") << "" << named("还在吗") << 4004 << QStringList()
                                   << QString();
}

// Each row acts on a discussion of its own: demo owns it, lisi and 王五 are in it, 赵六 left.
// A refusal carries a message and changes nothing.
void TestDevServerDiscussions::rules()
{
    QFETCH(int, type);
    QFETCH(bool, closed);
    QFETCH(QString, actor);
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QVariantMap, body);
    QFETCH(int, result);
    // Hides the method of the same name, which is why the method is called through "this" below.
    QFETCH(QStringList, members);
    QFETCH(QString, name);
    // Rows never share a discussion, so a row that dissolves or renames its own can't disturb the
    // next.
    const QString id = discussion(type, closed);
    QVERIFY(!id.isEmpty());
    // Gives the id for the path from the name that signs. A row with another actor needs an entry
    // here, or the path would have an empty id.
    const QMap<QString, QString> userIds{{key(DemoUser), key(DemoUserId)},
                                         {key(ColleagueUser), key(ColleagueUserId)},
                                         {key(FormerMemberUser), key(FormerMemberUserId)},
                                         {key(NoCircleUser), key(NoCircleUserId)}};
    const QVariantMap reply =
        call(verb, QStringLiteral("/pda/%1/discussion/%2").arg(userIds.value(actor), id) + path, actor, body);
    QCOMPARE(reply.value(key("result")).toInt(), result);
    // The message is empty exactly when the call succeeds, and both directions are checked at
    // once.
    QCOMPARE(reply.value(key("message")).toString().isEmpty(), result == 200);

    // Read back as demo, who stays in every one that is not dissolved.
    QCOMPARE(gTestValuesOf(this->members(id, key(DemoUserId), key(DemoUser)), "id"), members);
    // Stays empty when the discussion is not in demo's list, which is what the rows with a
    // dissolved one expect.
    QString listed;
    for (const QVariant &record : list(key(DemoUserId), key(DemoUser))) {
        if (record.toMap().value(key("id")).toString() == id)
            listed = record.toMap().value(key("name")).toString();
    }
    QCOMPARE(listed, name);
}

void TestDevServerDiscussions::create_data()
{
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("members");
    auto body = [](const QString &name, const char *ids) {
        return QVariantMap{{key("name"), name}, {key("user_ids"), key(ids)}};
    };
    // Holds several edge cases at once: blanks around the name, the creator's own id, an empty
    // place between two commas and 102 twice. The result has three members, each listed once.
    QTest::newRow("trimmed name, the creator and repeats once") << body("  联调讨论组 ", "102,103,101,,102") << 200
                                                                << QStringList{"101", "102", "103"};
    QTest::newRow("blank name") << body("  ", "102") << 4000 << QStringList();
    QTest::newRow("twenty-one characters") << body(QString(21, QChar(0x540D)), "102") << 4000 << QStringList();
    // The creator alone is not enough; at least one other member is needed.
    QTest::newRow("only the creator") << body("自己", "101") << 4000 << QStringList();
    // One unsuitable id refuses the whole request. User 102 alone would have been fine, but no
    // smaller discussion is made without the other. The next two rows expect the same.
    QTest::newRow("a user of another company") << body("外人", "102,201") << 4000 << QStringList();
    QTest::newRow("no such user") << body("无人", "102,99999") << 4000 << QStringList();
    QTest::newRow("not ids") << body("乱码", "102,a") << 4000 << QStringList();
}

// The creator owns what he creates and is its first member; a refusal creates nothing.
void TestDevServerDiscussions::create()
{
    QFETCH(QVariantMap, body);
    QFETCH(int, result);
    QFETCH(QStringList, members);
    // Earlier tests leave discussions behind, so the count is taken anew for each row. It tells
    // something only while demo has fewer than the 100 the list asks for.
    const int before = list(key(DemoUserId), key(DemoUser)).size();
    const QVariantMap reply = call("POST", QStringLiteral("/pda/101/discussion"), key(DemoUser), body);
    QCOMPARE(reply.value(key("result")).toInt(), result);
    const QVariantList after = list(key(DemoUserId), key(DemoUser));
    if (result != 200) {
        QVERIFY(!reply.value(key("message")).toString().isEmpty());
        QCOMPARE(after.size(), before);
        return;
    }
    const QString id = reply.value(key("id")).toString();
    // The list is newest first, so the discussion just made has to be at the top.
    QCOMPARE(gTestValuesOf(after, "id").first(), id);
    const QVariantMap record = after.first().toMap();
    // Only one row gets this far, so the name can stand here as a constant: the one from that row
    // without its blanks.
    QCOMPARE(record.value(key("name")).toString(), QStringLiteral("联调讨论组"));
    QCOMPARE(record.value(key("owner_id")).toString(), key(DemoUserId));
    QCOMPARE(record.value(key("type")).toInt(), 0);
    QCOMPARE(gTestValuesOf(this->members(id, key(DemoUserId), key(DemoUser)), "id"), members);
    // The new discussion must also be at the top for a member who did nothing himself.
    QCOMPARE(gTestValuesOf(list(key(ColleagueUserId), key(ColleagueUser)), "id").first(), id);
}

// At most 200 members, on adding and on creating; a company of its own holds the 201 users.
void TestDevServerDiscussions::memberLimit()
{
    QStringList ids;
    // Runs from 0 to 200 and so makes 201 users. They share company 3, because users of another
    // company could not be added.
    for (int i = 0; i <= 200; ++i) {
        const QVariantMap made = _server.admin(
            QStringLiteral("account"),
            {{key("username"), QStringLiteral("crowd%1").arg(i)},
             {key("password"), key(Password)},
             {key("users"), QVariantList{QVariantMap{{key("company_id"), 3},
                                                     {key("company_name"), QStringLiteral("人多公司")},
                                                     {key("name"), QStringLiteral("成员%1").arg(i)}}}}});
        // A failed call gives an empty id here, which the next line catches before it could upset
        // the counts below.
        ids.append(made.value(key("users")).toList().value(0).toString());
        QVERIFY2(!ids.last().isEmpty(), qPrintable(QStringLiteral("user %1 not made").arg(i)));
    }
    const QString owner = QStringLiteral("crowd0");
    const QString ownerId = ids.first();
    // Takes that many ids after the owner's own. The creator is a member as well, so the
    // discussion would have others + 1 members.
    auto create = [&](int others) {
        return call("POST", QStringLiteral("/pda/%1/discussion").arg(ownerId), owner,
                    {{key("name"), QStringLiteral("全员")}, {key("user_ids"), ids.mid(1, others).join(',')}})
            .value(key("result"))
            .toInt();
    };
    // 200 others and the creator are 201, one too many.
    QCOMPARE(create(200), 4010);
    QCOMPARE(create(198), 200); // 199 members
    // The refused attempt left nothing behind, so the newest discussion is the one with 199
    // members: ids 0 to 198.
    const QString id = list(ownerId, owner).first().toMap().value(key("id")).toString();
    auto invite = [&](const QString &userIds) {
        return call("POST", QStringLiteral("/pda/%1/discussion/%2/invite?type=0").arg(ownerId, id), owner,
                    {{key("user_ids"), userIds}})
            .value(key("result"))
            .toInt();
    };
    // Names ids 199 and 200, both new, so 199 + 2 is over the limit. The whole call is refused:
    // neither may be added, or the next step would not come to 200.
    QCOMPARE(invite(ids.mid(199).join(',')), 4010); // 201
    // Only newcomers count towards the limit. Id 5 is a member already, so 199 + 1 is exactly 200.
    QCOMPARE(invite(ids.at(199) + QStringLiteral(",") + ids.at(5)), 200); // one new, one there already: 200
    QCOMPARE(members(id, ownerId, owner).size(), 200);
    // The discussion is full now, and even a single new member is refused.
    QCOMPARE(invite(ids.at(200)), 4010);
}

void TestDevServerDiscussions::friends_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("friends"); // demo's friends afterwards, among 136 and 111
    QTest::newRow("add") << QByteArray("POST") << "/pda/101/friend/136?type=0" << 200 << QStringList{"111", "136"};
    // Adding a friend again is a success that changes nothing, and so is removing someone who is
    // no friend. A client may repeat either call without harm.
    QTest::newRow("add again") << QByteArray("POST") << "/pda/101/friend/111?type=0" << 200 << QStringList{"111"};
    QTest::newRow("remove") << QByteArray("DELETE") << "/pda/101/friend/111?type=0" << 200 << QStringList();
    QTest::newRow("remove one who is none") << QByteArray("DELETE") << "/pda/101/friend/136?type=0" << 200
                                            << QStringList{"111"};
    // A user of another company exists but is out of reach (4003), an unknown id is not found
    // (4004), and naming oneself makes no sense (4000).
    QTest::newRow("another company's user") << QByteArray("POST") << "/pda/101/friend/201?type=0" << 4003
                                            << QStringList{"111"};
    QTest::newRow("no such user") << QByteArray("POST") << "/pda/101/friend/99999?type=0" << 4004 << QStringList{"111"};
    QTest::newRow("himself") << QByteArray("POST") << "/pda/101/friend/101?type=0" << 4000 << QStringList{"111"};
    // The type has to be given. Without it the call is refused, and the friend stays.
    QTest::newRow("no type") << QByteArray("DELETE") << "/pda/101/friend/111" << 4000 << QStringList{"111"};
}

// The contact card's link changes the friends the friend listing and the card itself show.
void TestDevServerDiscussions::friends()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(int, result);
    QFETCH(QStringList, friends);
    // Each row starts from the seeded state of the two: Beta a friend of demo, 钱七 not.
    _server.admin(QStringLiteral("friend"), {{key("user_id"), 101}, {key("friend_id"), 111}});
    // Undoes what the "add" row did. The answer is ignored, since the call succeeds whether or not
    // the two are friends.
    call("DELETE", QStringLiteral("/pda/101/friend/136?type=0"), key(DemoUser));

    QCOMPARE(call(verb, path, key(DemoUser)).value(key("result")).toInt(), result);
    QStringList listed;
    const QVariantMap friendList = call("GET", QStringLiteral("/pda/101/friend?order_id=0&page_size=100"), key(DemoUser));
    const QVariantList friendRecords = friendList.value(key("friends")).toList();
    // Demo may have other friends in the seeded data, so only the two ids the rows deal with are
    // kept. The expected lists name 111 before 136, the order in which the server lists them.
    for (const QString &id : gTestValuesOf(friendRecords, "id")) {
        if (id == QLatin1String("111") || id == QLatin1String("136"))
            listed.append(id);
    }
    QCOMPARE(listed, friends);
    // Asks for both cards in each row, so the one who is no friend is checked as well. The card
    // and the friend list must agree.
    for (const QString &id : {QStringLiteral("111"), QStringLiteral("136")}) {
        const QVariantMap card = call("GET", QStringLiteral("/pda/101/contact/") + id, key(DemoUser));
        QCOMPARE(card.value(key("is_friend")).toBool(), friends.contains(id));
    }
}

// These tests need no window system, only an event loop for talking to the server.
QTEST_GUILESS_MAIN(TestDevServerDiscussions)
#include "tst_devserverdiscussions.moc"
