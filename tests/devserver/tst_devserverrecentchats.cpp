/*
 * Asks a running dev server, over signed requests, for a user's list of recent chat partners and
 * checks its order, photos and handling of odd queries. The fixture starts the server once, adds
 * user 150 and posts messages dated two days ahead, so the end of demo's list is known whatever
 * the seeded chats hold. The tests only read, through get(), and so can share that one server.
 */
#include "DemoAccounts.h"
#include "DevServerProcess.h"

#include <QtTest>

using namespace DemoAccounts;

namespace {

// %1 is the user id and %2 the whole query string; get() fills both in one arg() call, so a
// percent sign in the query is not taken for a placeholder.
const QString kRecent = QStringLiteral("/pda/%1/message?%2");

// Keeps the order and any duplicates of the reply, because the caller checks both.
QStringList partnerIds(const QVariantList &messages)
{
    QStringList ids;
    for (const QVariant &message : messages)
        ids.append(message.toMap().value(QStringLiteral("from_user_id")).toString());
    return ids;
}

// Gives the first entry with this id, or an empty map when there is none, so a missing partner
// shows up as missing values.
QVariantMap entryOf(const QVariantList &messages, const QString &id)
{
    for (const QVariant &message : messages) {
        if (message.toMap().value(QStringLiteral("from_user_id")).toString() == id)
            return message.toMap();
    }
    return {};
}

} // namespace

// A reader's recent one-to-one correspondents with their photos: one entry per partner,
// whoever wrote last, never the reader himself and nobody for a discussion.
class TestDevServerRecentChats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void recentPartners();
    void badQueries_data();
    void badQueries();

private:
    // userId goes into the path and user signs the request; callers pass the id and login of the
    // same person.
    DevHttpReply get(const QString &userId, const char *user, const QString &query);

    DevServerProcess _server;
};

// Runs once before the tests; a failed check here keeps them from running.
void TestDevServerRecentChats::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    const QVariantMap account{
        {QStringLiteral("username"), QStringLiteral("wangxm")},
        {QStringLiteral("password"), QString::fromLatin1(Password)},
        {QStringLiteral("users"), QVariantList{QVariantMap{{QStringLiteral("id"), 150},
                                                           {QStringLiteral("company_id"), 1},
                                                           {QStringLiteral("name"), QStringLiteral("王小明")},
                                                           {QStringLiteral("photo"), QStringLiteral("p150")}}}}};
    QCOMPARE(_server.admin(QStringLiteral("account"), account).value(QStringLiteral("result")).toInt(), 200);

    // After the seeded chats (today), so these are the newest: 150 writes to demo, then demo
    // writes to 王五 (who never wrote to him), then demo posts to a discussion.
    const QString day = QDate::currentDate().addDays(2).toString(Qt::ISODate);
    const QVariantList posts{
        QVariantMap{{QStringLiteral("from_user_id"), 150}, {QStringLiteral("user_id"), 101}},
        QVariantMap{{QStringLiteral("from_user_id"), 101}, {QStringLiteral("user_id"), 103}},
    };
    // The index becomes the last digit of the seconds: post 0 is at 10:00:00 and post 1 at
    // 10:00:01, which makes 103 a later partner than 150.
    for (int i = 0; i < posts.size(); ++i) {
        QVariantMap post = posts.at(i).toMap();
        post.insert(QStringLiteral("content"), QStringLiteral("第%1条").arg(i + 1));
        post.insert(QStringLiteral("create_time"), QStringLiteral("%1 10:00:0%2").arg(day).arg(i));
        QCOMPARE(_server.admin(QStringLiteral("chat_message"), post).value(QStringLiteral("result")).toInt(), 200);
    }
    const QVariantList boxes =
        _server
            .signedJson("GET", QStringLiteral("/pda/101/msgbox/info_list?type=5&tweet_id="), {},
                        QString::fromLatin1(DemoUser), QString::fromLatin1(Password))
            .value(QStringLiteral("info_list"))
            .toList();
    // value(0) on an empty list gives an empty map in the end, so a failed listing leaves group
    // empty and the next check stops the setup.
    const QString group =
        boxes.value(0).toMap().value(QStringLiteral("discussion")).toMap().value(QStringLiteral("id")).toString();
    QVERIFY(!group.isEmpty());
    // At 10:00:09 this is the newest message; if a discussion counted as a partner, it would take
    // the last place that recentPartners() expects 103 to hold.
    const QVariantMap groupPost{{QStringLiteral("from_user_id"), 101},
                                {QStringLiteral("discussion_id"), group},
                                {QStringLiteral("content"), QStringLiteral("大家好")},
                                {QStringLiteral("create_time"), QStringLiteral("%1 10:00:09").arg(day)}};
    QCOMPARE(_server.admin(QStringLiteral("chat_message"), groupPost).value(QStringLiteral("result")).toInt(), 200);
}

void TestDevServerRecentChats::cleanup()
{
    _server.printLogTailIfTestFailed();
}

DevHttpReply TestDevServerRecentChats::get(const QString &userId, const char *user, const QString &query)
{
    return _server.send(
        _server.signedRequest(kRecent.arg(userId, query), QString::fromLatin1(user), QString::fromLatin1(Password)));
}

void TestDevServerRecentChats::recentPartners()
{
    const QString demo = QString::fromLatin1(DemoUserId);
    const QVariantMap reply = get(demo, DemoUser, QStringLiteral("order_id=asc&page_size=10&ids=")).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    const QVariantList messages = reply.value(QStringLiteral("messages")).toList();
    const QStringList ids = partnerIds(messages);
    // The set drops repeated ids, so the sizes agree only when no partner is listed twice.
    QCOMPARE(ids.size(), QSet<QString>(ids.begin(), ids.end()).size());
    QVERIFY(!ids.contains(demo));
    QVERIFY(ids.contains(QString::fromLatin1(ColleagueUserId)));
    // The latest last; 王五 although only demo wrote; the discussion post adds nobody.
    QCOMPARE(ids.mid(ids.size() - 2), (QStringList{QStringLiteral("150"), QString::fromLatin1(MultiUserIdMain)}));
    const QVariantMap wang = entryOf(messages, QStringLiteral("150"));
    QCOMPARE(wang.value(QStringLiteral("photo")).toString(), QStringLiteral("p150"));
    QCOMPARE(wang.value(QStringLiteral("from_user_name")).toString(), QStringLiteral("王小明"));
    QVERIFY(!wang.value(QStringLiteral("time")).toString().isEmpty());

    // Descending with a page of one leaves just the newest partner: 103, one second after 150.
    const QVariantList newest =
        get(demo, DemoUser, QStringLiteral("order_id=desc&page_size=1&ids=")).json().value(QStringLiteral("messages")).toList();
    QCOMPARE(partnerIds(newest), QStringList{QString::fromLatin1(MultiUserIdMain)});

    // The other side of a chat lists the writer, with the photo the photo route keys him by.
    const QVariantList lisis = get(QString::fromLatin1(ColleagueUserId), ColleagueUser,
                                   QStringLiteral("order_id=asc&page_size=10&ids="))
                                   .json()
                                   .value(QStringLiteral("messages"))
                                   .toList();
    const QVariantMap demoEntry = entryOf(lisis, demo);
    // Checked first, so that a missing entry is not reported as a wrong photo.
    QVERIFY(!demoEntry.isEmpty());
    QCOMPARE(demoEntry.value(QStringLiteral("photo")).toString(), QStringLiteral("1")); // demo's seeded photo
}

void TestDevServerRecentChats::badQueries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("entries"); // -1: not checked

    QTest::newRow("unknown order") << QStringLiteral("order_id=up&page_size=10&ids=") << 4000 << -1;
    // Unlike an unknown order, an unreadable page size is still answered with a list; how long
    // that list is stays open.
    QTest::newRow("page size not a number") << QStringLiteral("order_id=asc&page_size=abc&ids=") << 200 << -1;
    // Leaving out order_id and ids is accepted, and page_size still limits the list to one entry.
    QTest::newRow("no order, one entry") << QStringLiteral("page_size=1") << 200 << 1;
}

void TestDevServerRecentChats::badQueries()
{
    QFETCH(QString, query);
    QFETCH(int, result);
    QFETCH(int, entries);
    const QVariantMap reply = get(QString::fromLatin1(DemoUserId), DemoUser, query).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), result);
    const QVariantList messages = reply.value(QStringLiteral("messages")).toList();
    // Demo has partners from the fixture, so an accepted query must list somebody even in a row
    // whose count is -1.
    if (result == 200)
        QVERIFY(!messages.isEmpty());
    if (entries >= 0)
        QCOMPARE(messages.size(), entries);
}

// Supplies a main() with an event loop but no GUI; the moc include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDevServerRecentChats)
#include "tst_devserverrecentchats.moc"
