/*
 * Drives a running devserver over HTTP as several demo accounts and checks result codes, lists and
 * access rights. One broker and one server start before the first test and serve the whole run,
 * with no reset of disks, shares or chats in between. Tests that share therefore make fresh items,
 * and find their messages again by item id, not by position. User requests are signed, while
 * set-up and a look at the stored shares go through the server's admin calls. The rows of the data
 * functions carry the expected reply, and their lists are compared in exact order.
 */
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "MosquittoProcess.h"
#include "PushNoticeSubscriber.h"

#include <QtTest>

using namespace DemoAccounts;

namespace {

// Reads the bytes as Latin-1, so it suits plain ASCII only. A Chinese name such as
// ProjectCircleName has to go through fromUtf8 instead.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The "name" of each record, in the reply's order.
QStringList namesOf(const QVariantList &records)
{
    // A record without a name adds an empty string instead of being skipped, so the list keeps the
    // reply's length and a comparison exposes the gap.
    QStringList names;
    for (const QVariant &record : records)
        names.append(record.toMap().value(key("name")).toString());
    return names;
}

// Ids are read as text, so an id sent as a JSON number and one sent as a string compare alike.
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
    // Qt Test runs this once before the first test. If it fails, no test runs.
    void initTestCase();
    // Qt Test runs this after each test function, and for data-driven ones after each row.
    void cleanup();

    void contactTree_data();
    void contactTree();
    void friendsOfDemo();
    void searchKinds_data();
    void searchKinds();
    void routeOrder();
    void circleMembers_data();
    void circleMembers();
    void shareRecipients_data();
    void shareRecipients();
    void shareNotice();
    void withdrawOnlyNamed();

private:
    // Signs as the given user with the common demo password. The user id inside the path has to
    // belong to the same user; nothing here checks that they match.
    DevHttpReply call(const QByteArray &verb, const QString &path, const QString &user, const QVariantMap &body = {});
    // A new file, and a new folder holding one file, at the top of demo's own disk.
    QString newFile(const QString &name);
    // fileInside must point to a string: it is written without a null check.
    QString newFolder(const QString &name, QString *fileInside);
    // Empty when demo's listing has no circle of that name.
    QString projectCircleId();
    // The users the item is shared with, by id.
    QStringList sharedWith(const QString &itemId);
    // demo shares; the reply's result.
    int share(const QVariantMap &changes, const QString &route = QStringLiteral("share"));
    // Whether the user may download the file.
    bool canDownload(const QString &fileId, const QString &user, const QString &userId);
    // lisi's message from demo that carries the item (the seeded chat may lie later in the day).
    QVariantMap lisisMessageCarrying(const QString &itemId);

    // Declared before the server, so it is destroyed after it: members go in reverse order, and
    // the server never outlives the broker it was pointed at.
    MosquittoProcess _broker;
    DevServerProcess _server;
    // Id of the top folder of demo's own disk, filled in by initTestCase. newFile and newFolder
    // put their items there.
    QString _demoTop;
};

// The order matters: the broker's URL is handed to the server before the server starts, and the
// server has to answer before demo's disk can be read.
void TestDevServerShares::initTestCase()
{
    QString error;
    QVERIFY2(_broker.start(&error), qPrintable(error));
    _server.setMqttUrl(_broker.url());
    QVERIFY2(_server.start(&error), qPrintable(error));
    // The listing's first folder names the top folder as its parent, and that is where the id
    // comes from. Demo's disk must therefore hold at least one folder. A missing step in the chain
    // yields an empty value rather than a crash, which the check below turns into a failure.
    const QVariantMap top = call("GET", QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2"), key("demo")).json();
    _demoTop = top.value(key("my_disk")).toMap().value(key("folders")).toList().value(0).toMap().value(key("parent_id")).toString();
    QVERIFY(!_demoTop.isEmpty());
}

void TestDevServerShares::cleanup()
{
    _server.printLogTailIfTestFailed();
}

// Passes no company id. contactTree needs one and builds its request itself.
DevHttpReply TestDevServerShares::call(const QByteArray &verb, const QString &path, const QString &user,
                                       const QVariantMap &body)
{
    // An empty map sends no body at all, not an empty JSON object.
    return _server.send(_server.signedRequest(path, user, QString::fromLatin1(Password)), verb,
                        body.isEmpty() ? QByteArray() : QJsonDocument::fromVariant(body).toJson());
}

// The file gets a single version whose content is its own name in UTF-8.
QString TestDevServerShares::newFile(const QString &name)
{
    return _server.addFileWithVersions(_demoTop, name, {name.toUtf8()});
}

// Returns the folder's id and hands back the id of the file in it. Only files can be downloaded
// through canDownload, so the inner file is what shows whether a folder's share works.
QString TestDevServerShares::newFolder(const QString &name, QString *fileInside)
{
    const QString folder = _server.admin(key("folder"), {{key("parent_id"), _demoTop}, {key("name"), name}})
                               .value(key("folder_id"))
                               .toString();
    *fileInside = _server.addFileWithVersions(folder, QStringLiteral("inside.txt"), {"inside"});
    return folder;
}

// Looks the circle up by name on every call, so that no test depends on a fixed id.
QString TestDevServerShares::projectCircleId()
{
    for (const QVariant &circle :
         call("GET", QStringLiteral("/pda/101/circle?type=1"), key("demo")).json().value(key("circles")).toList()) {
        if (circle.toMap().value(key("name")).toString() == QString::fromUtf8(ProjectCircleName))
            return circle.toMap().value(key("id")).toString();
    }
    return QString();
}

// Reads the stored shares through the admin call, independent of what any user may see. The order
// is the server's own and the tests compare it as it comes, so they also pin that order.
QStringList TestDevServerShares::sharedWith(const QString &itemId)
{
    QStringList users;
    for (const QVariant &row : _server.admin(key("shares"), {{key("item_id"), itemId}}).value(key("shares")).toList())
        users.append(row.toMap().value(key("user_id")).toString());
    return users;
}

int TestDevServerShares::share(const QVariantMap &changes, const QString &route)
{
    // Starts from a complete request with every list blank, so a test states only what differs.
    // With changes {to_users_id: "102"}, the circle, department and item fields still go out as
    // empty strings.
    QVariantMap body{{key("action"), key("share")},     {key("share_file_ids"), QString()},
                     {key("share_folder_ids"), QString()}, {key("to_users_id"), QString()},
                     {key("to_circle_id"), QString()},  {key("to_dept_id"), QString()}};
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // An invalid QVariant means "leave this field out", which is different from sending it
        // blank. The row "a key missing" depends on it.
        if (it.value().isValid())
            body.insert(it.key(), it.value());
        else
            body.remove(it.key());
    }
    return call("POST", QStringLiteral("/pda/101/fcommon/%1?revision=3").arg(route), key("demo"), body).result();
}

// Any result other than 200 counts as no, including a request that is wrong in itself. A test that
// expects false should therefore also have a case where the same kind of call gives true.
bool TestDevServerShares::canDownload(const QString &fileId, const QString &user, const QString &userId)
{
    return call("GET", QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=0&file_version=0").arg(userId, fileId),
                user)
               .result()
        == 200;
}

QVariantMap TestDevServerShares::lisisMessageCarrying(const QString &itemId)
{
    // Looks through one page of at most 50 messages, read as lisi (102) in the chat with demo
    // (101).
    const QVariantList messages = call("GET", QStringLiteral("/pda/102/message/user/101?order_id=-1&page_size=50&type=0"),
                                       key(ColleagueUser))
                                      .json()
                                      .value(key("messages"))
                                      .toList();
    // The first message with the item among its attachments wins. If there is none the result is
    // an empty map, whose attachment list then compares as empty.
    for (const QVariant &message : messages) {
        if (idsOf(message.toMap().value(key("attachment")).toList()).contains(itemId))
            return message.toMap();
    }
    return {};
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
    // The expected people are those directly in the department. Members of its teams come only
    // when the team itself is asked for.
    QTest::newRow("department with teams") << "demo" << DemoUserId << "1" << ResearchDepartmentId << 200
                                           << QStringList{"客户端组", "服务端组"} << QStringList{"杨磊", "朱琳"};
    QTest::newRow("team") << NoCircleUser << NoCircleUserId << "1" << ClientTeamId << 200 << QStringList{}
                          << QStringList{"演示用户", "Beta", "alpha", "Gamma", "张伟", "周杰", "何勇"};
    // Gives the same 4004 as a department that does not exist, so the reply does not reveal that
    // another company has it.
    QTest::newRow("department of another company")
        << MultiUser << MultiUserIdOther << OtherCompanyId << ClientTeamId << 4004 << QStringList{} << QStringList{};
    QTest::newRow("no such department") << "demo" << DemoUserId << "1" << "999" << 4004 << QStringList{} << QStringList{};
    // An id that is not a number is a malformed request, 4000, and not a department that was not
    // found.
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

    // Built here rather than through call() because the company id is a further argument of the
    // signed request. It decides on whose behalf a user with several companies asks.
    const DevHttpReply reply = _server.send(_server.signedRequest(QStringLiteral("/pda/%1/contact?org_id=%2&type=1").arg(userId, orgId),
                                                                  user, QString::fromLatin1(Password), companyId));
    QCOMPARE(reply.result(), result);
    // Refused rows end here; their empty lists are never compared.
    if (result != 200)
        return;
    const QVariantList orgRecords = reply.json().value(key("orgs")).toList();
    QCOMPARE(namesOf(orgRecords), orgs);
    for (const QVariant &record : orgRecords) {
        // Every listed department must name the one asked for as its parent, so "0" at the top,
        // and must not belong to a circle.
        QCOMPARE(record.toMap().value(key("circle_id")).toString(), QStringLiteral("0"));
        QCOMPARE(record.toMap().value(key("parent_id")).toString(), orgId);
    }
    const QVariantList people = reply.json().value(key("contacts")).toList();
    QCOMPARE(namesOf(people), contacts);
    for (const QVariant &record : people)
        QCOMPARE(record.toMap().value(key("org_id")).toString(), orgId);
}

// The full list comes first because the paging check rests on it: after 111 with two per page come
// 112 and 113, and since 114 and 115 remain, a next page must be announced. The id given is itself
// left out of the page.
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
    // The match may lie anywhere in a name and either case will do: "A" finds 111, Beta, whose
    // only "a" is small and last.
    QTest::newRow("letter case ignored") << "A" << "0" << 200 << "contacts" << QStringList{"111", "112", "113"};
    QTest::newRow("own user included") << "演示" << "0" << 200 << "contacts" << QStringList{"101"};
    // The UTF-8 form of 张 begins with the byte E5. A server that decoded the key twice, or
    // searched the encoded text, could find 张伟 here; the right answer is nobody.
    QTest::newRow("a key holding a percent sign") << "%E5" << "0" << 200 << "contacts" << QStringList{};
    // Type 1 searches departments and answers under "orgs"; type 0 searches people and answers
    // under "contacts".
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

    // Both values go into a single arg() call, which does not scan inserted text again. With two
    // calls in a row, an escape in the key such as %2F could be taken for the marker %2.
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
    // Earlier searches used the same route, so the counters are cleared before the one request
    // that is to be counted.
    QVERIFY(_server.resetRequestCounts());
    const DevHttpReply reply = call("GET", QStringLiteral("/pda/101/contact/search?key=Beta&order_id=0&page_size=100&type=0"),
                                    key("demo"));
    QCOMPARE(reply.result(), 200);
    QCOMPARE(idsOf(reply.json().value(key("contacts")).toList()), QStringList{"111"});
    // The count shows which route took the request, which the reply alone would not prove.
    QCOMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/contact/search")), 1);
}

void TestDevServerShares::circleMembers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("members");

    // Demo (101) is listed as a member here, but is missing from the recipients when demo shares
    // with this same circle in shareRecipients_data.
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
    // Goes through the listing itself instead of using projectCircleId, because the grade and
    // photo of every circle are checked on the way.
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
    // An unknown circle gives 4004, while an existing one the caller is not in gives 4003. This
    // does not depend on the row and is repeated for each.
    QCOMPARE(call("GET", QStringLiteral("/pda/101/circle/99999/member?order_id=0&page_size=100"), key("demo")).result(), 4004);
}

void TestDevServerShares::shareRecipients_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("recipients");

    const QString users = key("to_users_id");
    const QString departments = key("to_dept_id");
    // Demo's own id, 101, is absent, since a share never reaches the sharer.
    const QStringList everyone{"102", "103", "107", "111", "112", "113", "114", "115", "116", "117", "118", "119", "120",
                               "121", "122", "123", "124", "125", "126", "127", "128", "129", "130", "131", "132", "133",
                               "134", "135", "136"};
    // The ids go out unsorted, with 102 twice and the sharer's 101 among them; 102 and 103 come
    // back, once each and in ascending order.
    QTest::newRow("users, the own id left out") << "share" << "own file" << QVariantMap{{users, "103,102,101,102"}} << 200
                                                << QStringList{"102", "103"};
    QTest::newRow("a second share") << "second_share" << "own file" << QVariantMap{{users, "102"}} << 200
                                    << QStringList{"102"};
    // The word PROJECT is replaced by the circle's real id in shareRecipients before the request
    // goes out.
    QTest::newRow("circle members") << "share" << "own folder" << QVariantMap{{key("to_circle_id"), "PROJECT"}} << 200
                                    << QStringList{"111", "114", "120"};
    // Department "0" means the whole company, like org_id 0 at the top of the contact tree.
    QTest::newRow("the whole company, no locked user") << "share" << "own file" << QVariantMap{{departments, "0"}} << 200
                                                       << everyone;
    QTest::newRow("a department with its teams")
        << "share" << "own file" << QVariantMap{{departments, ResearchDepartmentId}} << 200
        << QStringList{"102", "111", "112", "113", "114", "115", "119", "122", "123", "127", "130", "131"};
    // 102 is reached both by name and through the team, and must still appear only once.
    QTest::newRow("a team and a user in it") << "share" << "own folder"
                                             << QVariantMap{{departments, ServerTeamId}, {users, "102"}} << 200
                                             << QStringList{"102", "115", "123", "131"};
    QTest::newRow("not the owner") << "share" << "colleague's file" << QVariantMap{{users, "103"}} << 4003 << QStringList{};
    QTest::newRow("a circle's folder") << "share" << "circle folder" << QVariantMap{{users, "103"}} << 4003 << QStringList{};
    QTest::newRow("no such item") << "share" << "missing file" << QVariantMap{{users, "103"}} << 4004 << QStringList{};
    QTest::newRow("no item") << "share" << "none" << QVariantMap{{users, "103"}} << 4000 << QStringList{};
    // The invalid value makes share() drop the field. A blank to_circle_id is accepted in the
    // other rows, but a missing one is not.
    QTest::newRow("a key missing") << "share" << "own file" << QVariantMap{{users, "102"}, {key("to_circle_id"), QVariant()}}
                                   << 4000 << QStringList{};
    // The id goes out as a JSON number here; the server accepts the lists only as strings.
    QTest::newRow("a list as a number") << "share" << "own file" << QVariantMap{{users, 102}} << 4000 << QStringList{};
    QTest::newRow("another company's user") << "share" << "own file" << QVariantMap{{users, MultiUserIdOther}} << 4000
                                            << QStringList{};
    QTest::newRow("no such department") << "share" << "own file" << QVariantMap{{departments, "999"}} << 4000
                                        << QStringList{};
    // Once the sharer's own id is dropped nobody is left, and that is refused rather than accepted
    // as a share with no one.
    QTest::newRow("nobody but oneself") << "share" << "own file" << QVariantMap{{users, DemoUserId}} << 4000
                                        << QStringList{};
}

// Who a share reaches: the users named and the members of the circles and departments named,
// each once, never the sharer; only items of the sharer's own disk, and nothing on a refusal.
void TestDevServerShares::shareRecipients()
{
    QFETCH(QString, route);
    QFETCH(QString, item);
    QFETCH(QVariantMap, changes);
    QFETCH(int, result);
    QFETCH(QStringList, recipients);

    QString itemId;
    QString fileInside;
    // The row's tag becomes the item's name, which keeps the items of different rows apart on
    // demo's disk.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    if (item == QLatin1String("own file")) {
        itemId = newFile(name + QStringLiteral(".txt"));
        changes.insert(key("share_file_ids"), itemId);
    } else if (item == QLatin1String("own folder")) {
        itemId = newFolder(name, &fileInside);
        changes.insert(key("share_folder_ids"), itemId);
    } else if (item == QLatin1String("colleague's file")) {
        // The file lisi sent demo in their chat: demo reads it, but it is lisi's.
        const QVariantList messages = call("GET", QStringLiteral("/pda/101/message/user/102?order_id=-1&page_size=20&type=0"),
                                           key("demo"))
                                          .json()
                                          .value(key("messages"))
                                          .toList();
        // There is no break, so the last message in the reply that has an attachment decides which
        // file is used.
        for (const QVariant &message : messages) {
            const QVariantList attached = message.toMap().value(key("attachment")).toList();
            if (!attached.isEmpty())
                itemId = attached.first().toMap().value(key("id")).toString();
        }
        changes.insert(key("share_file_ids"), itemId);
    } else if (item == QLatin1String("circle folder")) {
        const QVariantList circles =
            call("GET", QStringLiteral("/pda/101/circle?type=0"), key("demo")).json().value(key("circles")).toList();
        itemId = circles.value(0).toMap().value(key("folder_id")).toString();
        changes.insert(key("share_folder_ids"), itemId);
    } else if (item == QLatin1String("missing file")) {
        itemId = QStringLiteral("987654");
        changes.insert(key("share_file_ids"), itemId);
    }
    if (changes.value(key("to_circle_id")) == QLatin1String("PROJECT"))
        changes.insert(key("to_circle_id"), projectCircleId());
    // Only the "none" row may go on without an id. Otherwise a failed lookup would send a blank
    // item and the row would fail with a misleading result code.
    QVERIFY(item == QLatin1String("none") || !itemId.isEmpty());

    QCOMPARE(share(changes, route), result);
    // Checked for refused shares as well: their expected list is empty, so a refusal that had
    // stored part of the share would show up here.
    if (!itemId.isEmpty())
        QCOMPARE(sharedWith(itemId), recipients);
    if (result != 200)
        return;
    // Each recipient reads the item; a folder's share covers what lies in it.
    const QString readable = fileInside.isEmpty() ? itemId : fileInside;
    for (const QString &recipient : recipients) {
        // The login name follows from the id: 111 is colleague11. This does not hold for the low
        // ids, 102 being lisi, so only ids above 110 are tried.
        const QString user = QStringLiteral("colleague%1").arg(recipient.toInt() - 100);
        if (recipient.toInt() > 110)
            QVERIFY2(canDownload(readable, user, recipient), qPrintable(recipient));
    }
    // The counter-check: user 135 may read the item only if the share reached him, as it does in
    // the whole-company row. Without it, a server that let everyone read would pass.
    QVERIFY(!canDownload(readable, key(NoCircleUser), QString::fromLatin1(NoCircleUserId))
            || recipients.contains(QString::fromLatin1(NoCircleUserId)));
}

// The recipient's side of a share: one chat message from the sharer with the items attached,
// an unread box, a notice on his topic, and one activity record per item in his feed.
void TestDevServerShares::shareNotice()
{
    QString inside;
    const QString folder = newFolder(QStringLiteral("共享资料"), &inside);
    const QString file = newFile(QStringLiteral("共享说明.txt"));
    // Notices go out after the calls that caused them: the earlier shares' must be out first.
    _server.admin(QStringLiteral("push_hold"), {{QStringLiteral("hold"), false}});
    PushNoticeSubscriber subscriber;
    // Subscribes before sharing so that the notice is not missed, and to the sharer's topic as
    // well, so that a notice wrongly sent to demo would be counted.
    QVERIFY(subscriber.connect(_broker.url(), {QByteArray(ColleagueUserId), QByteArray(DemoUserId)}));
    QCOMPARE(share({{key("share_file_ids"), file}, {key("share_folder_ids"), folder}, {key("to_users_id"), ColleagueUserId}}),
             200);

    const QList<QPair<QByteArray, QByteArray>> notices = subscriber.receive(1500);
    // Two items shared in one request cause one notice, not one per item.
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first, QByteArray(ColleagueUserId));
    // Cutting at the quotes makes piece 3 the first quoted value: {"a":"3"} splits into {, a, :, 3
    // and }.
    QCOMPARE(notices.first().second.split('"').value(3), QByteArray("3"));

    const QVariantList boxes =
        call("GET", QStringLiteral("/pda/102/msgbox/info_list?type=4&tweet_id="), key(ColleagueUser)).json().value(key("info_list")).toList();
    // Other senders may have boxes too, so one box from demo among them is enough.
    bool fromDemo = false;
    for (const QVariant &box : boxes)
        fromDemo = fromDemo || box.toMap().value(key("message")).toMap().value(key("from_user_id")).toString() == QLatin1String(DemoUserId);
    QVERIFY(fromDemo);

    const QVariantMap notice = lisisMessageCarrying(file);
    QCOMPARE(notice.value(key("content")).toString(), QStringLiteral("我给你分享了下面文件"));
    const QVariantList attached = notice.value(key("attachment")).toList();
    // The attachments list files before folders.
    QCOMPARE(idsOf(attached), (QStringList{file, folder}));
    QCOMPARE(attached.at(0).toMap().value(key("type")).toString(), QStringLiteral("file"));
    QCOMPARE(attached.at(1).toMap().value(key("type")).toString(), QStringLiteral("folder"));

    // Two records per page, so the feed must open with the two from this share. The folder's comes
    // first, the reverse of the attachment order.
    QStringList records;
    for (const QVariant &record : call("GET", QStringLiteral("/pda/102/dynamic?circle_id=1&order_id=-1&page_size=2"),
                                       key(ColleagueUser))
                                      .json()
                                      .value(key("dynamic_info"))
                                      .toList())
        records.append(record.toMap().value(key("content")).toString());
    QCOMPARE(records, (QStringList{QStringLiteral("共享了文件夹 共享资料"), QStringLiteral("共享了文件 共享说明.txt")}));
}

// A withdrawal takes the share, and the reading with it, from the users named only; the
// message that announced the share opens nothing after it.
void TestDevServerShares::withdrawOnlyNamed()
{
    QString inside;
    const QString folder = newFolder(QStringLiteral("撤回的文件夹"), &inside);
    const QString file = newFile(QStringLiteral("撤回的文件.txt"));
    const QString recipients = QStringLiteral("102,111,112");
    QCOMPARE(share({{key("share_file_ids"), file}, {key("share_folder_ids"), folder}, {key("to_users_id"), recipients}}),
             200);
    // Returns those recipients who can download the file, in the order of the recipients list, so
    // the result can be compared directly with that list or part of it.
    const auto readers = [&](const QString &item) {
        QStringList found;
        for (const QString &id : recipients.split(QLatin1Char(','))) {
            const QString user = id == QLatin1String(ColleagueUserId) ? key(ColleagueUser)
                                                                       : QStringLiteral("colleague%1").arg(id.toInt() - 100);
            if (canDownload(item, user, id))
                found.append(id);
        }
        return found;
    };
    QCOMPARE(readers(file), recipients.split(QLatin1Char(',')));
    QCOMPARE(readers(inside), recipients.split(QLatin1Char(',')));

    // Leaves out 112, who must keep his access throughout and so shows that a withdrawal goes no
    // further than the users named.
    const QVariantMap named{{key("users_id"), QStringLiteral("102,111")}};
    // The kind must match: a file's id withdrawn as a folder's changes nothing.
    QCOMPARE(call("DELETE", QStringLiteral("/pda/101/fcommon/%1/share?obj_type=1").arg(file), key("demo"), named).result(), 4004);
    // Without obj_type the request is malformed, even though the id alone would identify the file.
    QCOMPARE(call("DELETE", QStringLiteral("/pda/101/fcommon/%1/share").arg(file), key("demo"), named).result(), 4000);
    // Lisi can read the file but does not own it, so she cannot withdraw the share, not even her
    // own part of it.
    QCOMPARE(call("DELETE", QStringLiteral("/pda/102/fcommon/%1/share?obj_type=0").arg(file), key(ColleagueUser), named).result(),
             4003);
    // After three refusals every recipient must still be able to read the file.
    QCOMPARE(readers(file), recipients.split(QLatin1Char(',')));

    const DevHttpReply withdrawn =
        call("DELETE", QStringLiteral("/pda/101/fcommon/%1/share?obj_type=0").arg(file), key("demo"), named);
    QCOMPARE(withdrawn.result(), 200);
    QCOMPARE(withdrawn.json().value(key("message")).toString(), QStringLiteral("取消分享成功"));
    // Each item is withdrawn by its own request, with obj_type 0 for a file and 1 for a folder.
    QCOMPARE(call("DELETE", QStringLiteral("/pda/101/fcommon/%1/share?obj_type=1").arg(folder), key("demo"), named).result(), 200);
    QCOMPARE(readers(file), QStringList{"112"});
    // Withdrawing the folder must also close the file inside it, which was never shared by itself.
    QCOMPARE(readers(inside), QStringList{"112"});
    // The stored shares must agree with what the downloads show.
    QCOMPARE(sharedWith(file), QStringList{"112"});
    // Withdrawing again is no error.
    QCOMPARE(call("DELETE", QStringLiteral("/pda/101/fcommon/%1/share?obj_type=0").arg(file), key("demo"), named).result(), 200);

    // lisi's chat still shows the items, without a right on them.
    const QVariantList attached = lisisMessageCarrying(file).value(key("attachment")).toList();
    // Also guards the loop below: if the message were gone, the list would be empty and the loop
    // would pass without checking anything.
    QCOMPARE(idsOf(attached), (QStringList{file, folder}));
    for (const QVariant &item : attached)
        QVERIFY(item.toMap().value(key("permission_arr")).toList().isEmpty());
}

// Runs the tests with an event loop but without a display. The .moc file has to be included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServerShares)
#include "tst_devservershares.moc"
