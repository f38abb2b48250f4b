/*
 * Runs a server process against an MQTT broker and checks chats from the outside, through signed
 * HTTP requests, message boxes and received notices. Admin calls set up histories, discussions and
 * files; call() then acts as one named user, and small helpers pick the answer out of the JSON.
 * Every test but the last shares one server and what it has stored, and Qt Test runs the slots in
 * the order they are declared. Exact message counts therefore hold only because the tests that
 * take them come before those that add to the same chats.
 */
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "MosquittoProcess.h"
#include "PushNoticeSubscriber.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

// %1 takes the cursor and %2 the page size. A cursor of -1 starts at the newest message; any later
// page passes the id of the last message already read.
const QString kPage = QStringLiteral("?order_id=%1&page_size=%2&type=0&date=0");

} // namespace

// Conversations on the devserver: both sides page through the whole of a chat, sends are
// checked before anything is stored, land in every recipient's box and no other, and each
// recipient is told on his own topic.
class TestDevServerChat : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase() once before the first test and cleanup() after each test
    // function, once per data row where there are rows.
    void initTestCase();
    void cleanup();

    // Has to stay ahead of the tests that write: it counts the whole 101 and 102 chat, to which
    // noticesGoToRecipientTopics() adds, and takes the first discussion box of 101 to be the
    // seeded group, before any test has created another discussion.
    void seededConversations();
    void bothSidesPageTheWholeChat_data();
    // Expects exactly 25 messages between 102 and 103, so it has to run before sentItems(),
    // repeatedItemsCarriedOnce() and postTakesServerTime() post in that chat.
    void bothSidesPageTheWholeChat();
    void sendRefused_data();
    void sendRefused();
    void sendReachesRecipientsOnly();
    void repeatedRecordStoresNothingNew();
    void noticesGoToRecipientTopics();
    void attachmentsOpenToTheConversation();
    void copyIntoOwnDisk_data();
    void copyIntoOwnDisk();
    void repeatedItemsCarriedOnce();
    void postTakesServerTime_data();
    void postTakesServerTime();
    void adminTimeMustBeATime();
    void silentBrokerHoldsNoOne();

private:
    // Items of lisi's disk and of a circle 王五 is no member of, sent by lisi to 王五.
    struct SentItems
    {
        // Server ids as text. fileInFolder is never named in the message itself; it lies in
        // folder, so the recipient can reach it only through the folder he was sent.
        QString file, folder, fileInFolder, circleFile, circleFolder;
    };
    // Creates and sends the items on the first call and returns the same ids after that, so each
    // test that needs them can simply ask. The ids are empty if the sending failed, which callers
    // check through file.
    const SentItems &sentItems();
    // Id of the top folder of the user's own disk, or 0 if the reply holds none.
    qint64 diskTop(const char *user);
    // Folder and file names at the top of the user's own disk, without file extensions, since the
    // server lists those apart as ext_type.
    QStringList ownTopNames(const char *user, const QString &userId);
    SentItems _sent;
    DevHttpReply call(const QByteArray &verb, const QString &path, const char *user, const QVariantMap &body = {});
    QString discussion(const QVariantList &members, const QVariantList &quit = {}, bool closed = false);
    QVariantList boxes(const QString &userId, const char *user, int type);

    // Declared before the server, so it is destroyed after it: the server never outlives the
    // broker whose address it was given.
    MosquittoProcess _broker;
    DevServerProcess _server;
};

void TestDevServerChat::initTestCase()
{
    // The broker goes first because its address must be known before the server starts. If either
    // start fails, Qt Test skips the tests instead of running them against nothing.
    QString error;
    QVERIFY2(_broker.start(&error), qPrintable(error));
    _server.setMqttUrl(_broker.url());
    QVERIFY2(_server.start(&error), qPrintable(error));
}

void TestDevServerChat::cleanup()
{
    // A failed QCOMPARE or QVERIFY leaves its test at once, so noticesGoToRecipientTopics() may
    // end with notices still held. Releasing them here, whatever the outcome, keeps the hold from
    // reaching the next test.
    _server.printLogTailIfTestFailed();
    _server.admin(QStringLiteral("push_hold"), {{QStringLiteral("hold"), false}});
}

DevHttpReply TestDevServerChat::call(const QByteArray &verb, const QString &path, const char *user, const QVariantMap &body)
{
    // An empty map becomes an empty body, not the "{}" that QJsonDocument would write. GET
    // requests therefore carry no body, and neither does the "nothing to send" row of
    // sendRefused().
    return _server.send(_server.signedRequest(path, QString::fromLatin1(user), QString::fromLatin1(Password)), verb,
                        body.isEmpty() ? QByteArray() : QJsonDocument::fromVariant(body).toJson());
}

QString TestDevServerChat::discussion(const QVariantList &members, const QVariantList &quit, bool closed)
{
    // The owner is 101 in each discussion made here and takes part without being listed in
    // members: sendReachesRecipientsOnly() lists only 102 and 103 and still finds the messages in
    // the box of 101. Without an id in the reply the result is an empty string.
    return _server.admin(QStringLiteral("discussion"), {{QStringLiteral("company_id"), 1},
                                                      {QStringLiteral("owner_id"), 101},
                                                      {QStringLiteral("name"), QStringLiteral("周会")},
                                                      {QStringLiteral("members"), members},
                                                      {QStringLiteral("quit"), quit},
                                                      {QStringLiteral("is_closed"), closed}})
        .value(QStringLiteral("id"))
        .toString();
}

QVariantList TestDevServerChat::boxes(const QString &userId, const char *user, int type)
{
    // A reply without info_list gives an empty list. Entries of type 5 carry a "discussion" map,
    // through which the tests find the box of a given discussion.
    return call("GET", QStringLiteral("/pda/%1/msgbox/info_list?type=%2&tweet_id=").arg(userId).arg(type), user)
        .json()
        .value(QStringLiteral("info_list"))
        .toList();
}

// The demo's chats: demo and lisi over two days, three pages of 10, lisi's file among them; 产品讨论组 read whole by a present member and up to his leaving by 赵六, who may
// no longer post there.
void TestDevServerChat::seededConversations()
{
    // Everything is gathered across the pages and compared after the loop, so a wrong page split
    // shows up as a whole list of sizes in the failure message.
    QList<int> sizes;
    QStringList days;
    QString newestTime;
    QString orderId = QStringLiteral("-1");
    QVariantList attachments;
    for (bool more = true; more;) {
        const QVariantMap reply = call("GET", QStringLiteral("/pda/101/message/user/102") + kPage.arg(orderId).arg(10), DemoUser).json();
        const QVariantList messages = reply.value(QStringLiteral("messages")).toList();
        // Guards first() and last() below, which must not be called on an empty list. It also ends
        // the loop if the server kept promising a next page but sent nothing.
        QVERIFY(!messages.isEmpty());
        if (sizes.isEmpty()) // what is written next must come after it
            newestTime = messages.first().toMap().value(QStringLiteral("time")).toString();
        sizes.append(messages.size());
        for (const QVariant &message : messages) {
            // The first ten characters of a time such as "2024-03-01 10:12:00" are its date,
            // "2024-03-01".
            const QString day = message.toMap().value(QStringLiteral("time")).toString().left(10);
            if (!days.contains(day))
                days.append(day);
            attachments += message.toMap().value(QStringLiteral("attachment")).toList();
        }
        more = reply.value(QStringLiteral("has_next_page")).toBool();
        // Pages run newest to oldest, so the last message is the oldest one seen and its id is
        // where the next page goes on. With 26 messages the pages hold 10, 10 and 6, and the third
        // reports no next page.
        orderId = messages.last().toMap().value(QStringLiteral("id")).toString();
    }
    // 25 of the two days, and lisi's unread message of demo's box.
    QCOMPARE(sizes, (QList<int>{10, 10, 6}));
    // Comparing the times as text is enough: with fixed width and the largest unit first,
    // alphabetical order is time order. A seeded message dated in the future would stay above
    // whatever later tests send.
    QVERIFY(newestTime <= QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    QCOMPARE(days.size(), 2);
    QCOMPARE(attachments.size(), 1);
    const QString file = attachments.first().toMap().value(QStringLiteral("id")).toString();
    // Downloading as 101 shows that the attachment in the history leads to a stored file which the
    // recipient may read, not just to a name in a list.
    QCOMPARE(call("GET", QStringLiteral("/pda/101/fcommon/%1/get_download_info?type=1&is_finished=0&file_version=0").arg(file),
                  DemoUser)
                 .result(),
             200);

    // value(0) and the lookups after it give an empty string if there is no box, which the next
    // check reports, where first() on an empty list would be undefined.
    const QString group = boxes(QStringLiteral("101"), DemoUser, 5)
                              .value(0)
                              .toMap()
                              .value(QStringLiteral("discussion"))
                              .toMap()
                              .value(QStringLiteral("id"))
                              .toString();
    QVERIFY(!group.isEmpty());
    QVERIFY(group.toLongLong() > 202); // above every user id
    // The two markers of kPage are filled before the strings are joined, so the %1 and %2 that
    // remain are those of the path, for user and discussion. A size of 200 is above the 120
    // messages of the group, so one page holds them all.
    const QString page = QStringLiteral("/pda/%1/discussion/%2") + kPage.arg(-1).arg(200);
    const QVariantMap present = call("GET", page.arg(QStringLiteral("102"), group), ColleagueUser).json();
    QCOMPARE(present.value(QStringLiteral("messages")).toList().size(), 120);
    QCOMPARE(present.value(QStringLiteral("is_quit")).toBool(), false);
    // The same discussion read by 107, who left: he gets 40 of the 120 messages. is_quit is true
    // and is_closed false, so a client can tell his own leaving from the end of the discussion.
    const QVariantMap left = call("GET", page.arg(QStringLiteral("107"), group), FormerMemberUser).json();
    QCOMPARE(left.value(QStringLiteral("messages")).toList().size(), 40);
    QCOMPARE(left.value(QStringLiteral("is_quit")).toBool(), true);
    QCOMPARE(left.value(QStringLiteral("is_closed")).toBool(), false);
    QCOMPARE(call("POST", QStringLiteral("/pda/107/discussion/%1?order_id=-1&page_size=1&uniqkey=1&recordId=q").arg(group),
                  FormerMemberUser, {{QStringLiteral("send_content"), QStringLiteral("还在吗")}})
                 .result(),
             4003);
}

void TestDevServerChat::bothSidesPageTheWholeChat_data()
{
    // The first id in the path is the reader, who must also sign the request; the second is his
    // partner. Both rows read the same 25 messages, one from each end.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reader");
    QTest::newRow("recipient's side") << QStringLiteral("/pda/102/message/user/103") << QByteArray(ColleagueUser);
    QTest::newRow("sender's side") << QStringLiteral("/pda/103/message/user/102") << QByteArray(MultiUser);
}

// 25 messages, lisi and 王五 in turn, pages of 10: newest first, each page older than the
// last message of the one before, down to the first message.
void TestDevServerChat::bothSidesPageTheWholeChat()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, reader);
    // The function runs once per data row. Without the static flag the second row would post the
    // messages again and find 50 in place of 25.
    static bool posted = false;
    for (int i = 0; !posted && i < 25; ++i) {
        // Even i goes from 102 to 103 and odd i back, at minute i / 2 padded to two digits: i = 5
        // gives 10:02:00, and the last one, i = 24, comes from 102 at 10:12:00. The % at the end
        // of the content is followed by no digit, so arg() leaves it as it is.
        const QVariantMap reply = _server.admin(
            QStringLiteral("chat_message"),
            {{QStringLiteral("from_user_id"), i % 2 ? 103 : 102},
             {QStringLiteral("user_id"), i % 2 ? 102 : 103},
             {QStringLiteral("content"), QStringLiteral("第%1条 100%").arg(i + 1)},
             // Two messages share each minute: the id orders them.
             {QStringLiteral("create_time"), QStringLiteral("2024-03-01 10:%1:00").arg(i / 2, 2, 10, QLatin1Char('0'))}});
        QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    }
    posted = true;

    QStringList contents;
    QString orderId = QStringLiteral("-1");
    QList<bool> more;
    for (int page = 0; page < 3; ++page) {
        // Page one holds messages 25 to 16, page two 15 to 6, page three 5 to 1. Messages 16 and
        // 15 share minute 10:07, and 6 and 5 share 10:02, so both page breaks fall inside a
        // minute. A cursor that went by time alone would lose or repeat a message there.
        const QVariantMap reply = call("GET", path + kPage.arg(orderId).arg(10), reader.constData()).json();
        QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
        // Only the first page carries last_id, and it equals the id of the newest message.
        QCOMPARE(reply.contains(QStringLiteral("last_id")), page == 0);
        const QVariantList messages = reply.value(QStringLiteral("messages")).toList();
        QVERIFY(!messages.isEmpty());
        if (page == 0)
            QCOMPARE(reply.value(QStringLiteral("last_id")).toString(), messages.first().toMap().value(QStringLiteral("id")).toString());
        for (const QVariant &message : messages)
            contents.append(message.toMap().value(QStringLiteral("content")).toString());
        more.append(reply.value(QStringLiteral("has_next_page")).toBool());
        orderId = messages.last().toMap().value(QStringLiteral("id")).toString();
    }
    QCOMPARE(more, (QList<bool>{true, true, false}));
    QCOMPARE(contents.size(), 25);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(contents.at(i), QStringLiteral("第%1条 100%").arg(25 - i)); // plain text, newest first

    // A page of one message from the top gives message 25, the one posted with i = 24, which
    // explains the time and the sender expected below.
    const QVariantMap newest = call("GET", path + kPage.arg(-1).arg(1), reader.constData())
                                   .json()
                                   .value(QStringLiteral("messages"))
                                   .toList()
                                   .value(0)
                                   .toMap();
    QCOMPARE(newest.value(QStringLiteral("time")).toString(), QStringLiteral("2024-03-01 10:12:00"));
    QCOMPARE(newest.value(QStringLiteral("from_user_id")).toString(), QStringLiteral("102"));
    QCOMPARE(newest.value(QStringLiteral("from_user_name")).toString(), QStringLiteral("李四"));
    QVERIFY(newest.contains(QStringLiteral("photo")));
    // A message without files still has to give an empty list here. toList() on a missing key is
    // empty too, so the check does not tell the two apart.
    QCOMPARE(newest.value(QStringLiteral("attachment")).toList(), QVariantList());
}

void TestDevServerChat::sendRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    const QVariantMap text{{QStringLiteral("send_content"), QStringLiteral("你好")}};
    // All rows are posted by 102. He has left the first discussion, belongs to the second, which
    // is closed, and was never in the third, where only 103 and the owner 101 take part.
    const QString left = discussion({102, 103}, {102});
    const QString closed = discussion({102, 103}, {}, true);
    const QString others = discussion({103});
    // The rows show how the codes divide: 4000 for a message that is wrong in itself, 4003 for a
    // discussion he may not post in, 4004 for a user, discussion or item that does not exist for
    // him.
    QTest::newRow("nothing to send") << QStringLiteral("/pda/102/message/user/101") << QVariantMap() << 4000
                                     << QStringLiteral("消息内容不能为空");
    QTest::newRow("partner of another company") << QStringLiteral("/pda/102/message/user/201") << text << 4004
                                                << QStringLiteral("用户不存在");
    QTest::newRow("member who left") << QStringLiteral("/pda/102/discussion/") + left << text << 4003
                                     << QStringLiteral("您已不在该讨论组中");
    QTest::newRow("never a member") << QStringLiteral("/pda/102/discussion/") + others << text << 4003
                                    << QStringLiteral("您已不在该讨论组中");
    QTest::newRow("closed discussion") << QStringLiteral("/pda/102/discussion/") + closed << text << 4003
                                       << QStringLiteral("讨论组已关闭");
    QTest::newRow("no such discussion") << QStringLiteral("/pda/102/discussion/999999") << text << 4004
                                        << QStringLiteral("讨论组不存在");
    // A file on demo's own disk, which lisi may not read.
    const qint64 demoRoot = diskTop(DemoUser);
    // The id is known only once the file is made, so the message expected in the row below is
    // built from it.
    const QString demoFile = _server.admin(QStringLiteral("file"), {{QStringLiteral("folder_id"), demoRoot},
                                                                    {QStringLiteral("name"), QStringLiteral("secret.txt")},
                                                                    {QStringLiteral("content"), QStringLiteral("x")}})
                                 .value(QStringLiteral("file_id"))
                                 .toString();
    QVariantMap withFile = text;
    withFile.insert(QStringLiteral("file_ids"), demoFile);
    QTest::newRow("item the sender may not read") << QStringLiteral("/pda/102/message/user/103") << withFile << 4004
                                                  << QStringLiteral("文件%1不存在或无权发送").arg(demoFile);
    // Counted before any item is looked up.
    QStringList manyIds;
    // 1001 ids, one above the limit of 1000. They need not belong to existing files: if the items
    // were looked up before being counted, the reply would be 4004 and not the expected 4000.
    for (int id = 1; id <= 1001; ++id)
        manyIds.append(QString::number(id));
    QVariantMap tooMany = text;
    tooMany.insert(QStringLiteral("file_ids"), manyIds.join(QLatin1Char(',')));
    QTest::newRow("more than 1,000 items") << QStringLiteral("/pda/102/message/user/103") << tooMany << 4000
                                           << QStringLiteral("一条消息最多发送1000个文件和文件夹");
}

// Refused sends store nothing: the recipient's box stays as it was.
void TestDevServerChat::sendRefused()
{
    QFETCH(QString, path);
    QFETCH(QVariantMap, body);
    QFETCH(int, result);
    QFETCH(QString, message);
    // Counts the box entries of 103 over both types. He is the partner in the two rows that send
    // items and a member of the three discussions made for the rows, so a stray entry from any of
    // those would show up here.
    const int before = boxes(QStringLiteral("103"), MultiUser, 4).size() + boxes(QStringLiteral("103"), MultiUser, 5).size();
    const QVariantMap reply = call("POST", path + QStringLiteral("?order_id=-1&page_size=20&uniqkey=1&recordId=r"),
                                   ColleagueUser, body)
                                  .json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), result);
    QCOMPARE(reply.value(QStringLiteral("message")).toString(), message);
    QCOMPARE(boxes(QStringLiteral("103"), MultiUser, 4).size() + boxes(QStringLiteral("103"), MultiUser, 5).size(), before);
}

// lisi posts in a discussion with demo, 王五 and a member who left: the reply lists his messages
// after order_id oldest first; demo's and 王五's boxes gain the message, his own does not.
void TestDevServerChat::sendReachesRecipientsOnly()
{
    const QString meeting = discussion({102, 103}, {104});
    const QString path = QStringLiteral("/pda/102/discussion/%1?order_id=%2&page_size=20&uniqkey=%3&recordId=%4");
    // Each send below needs its own record id; with a repeated one the server would take it for
    // the same message sent again.
    auto send = [&](const QString &orderId, const QString &text, const QString &recordId) {
        return call("POST", path.arg(meeting, orderId, QStringLiteral("1"), recordId), ColleagueUser,
                    {{QStringLiteral("send_content"), text}})
            .json();
    };
    const QVariantList first = send(QStringLiteral("-1"), QStringLiteral("一"), QStringLiteral("a")).value(QStringLiteral("messages")).toList();
    QCOMPARE(first.size(), 1);
    send(QStringLiteral("-1"), QStringLiteral("二"), QStringLiteral("b"));
    // Here order_id means "after this message", the opposite of its meaning when paging. With the
    // id of the first message the reply holds the second, whose own reply was ignored above, and
    // the new third, oldest first.
    const QVariantList after = send(first.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("三"),
                                    QStringLiteral("c"))
                                   .value(QStringLiteral("messages"))
                                   .toList();
    QStringList texts;
    for (const QVariant &message : after)
        texts.append(message.toMap().value(QStringLiteral("content")).toString());
    QCOMPARE(texts, (QStringList{QStringLiteral("二"), QStringLiteral("三")}));

    // Matches by discussion id because earlier tests have left other discussions on the server. A
    // user with no box for this one counts as 0, the same as a box with nothing new.
    auto boxOf = [&](const QString &userId, const char *user) {
        const QVariantList list = boxes(userId, user, 5);
        for (const QVariant &box : list) {
            if (box.toMap().value(QStringLiteral("discussion")).toMap().value(QStringLiteral("id")).toString() == meeting)
                return box.toMap().value(QStringLiteral("new_count")).toInt();
        }
        return 0;
    };
    // Three sends make three new messages for 101 and for 103, and none for the sender. The counts
    // are taken before anyone opens the conversation, so they do not depend on what reading does
    // to a box.
    QCOMPARE(boxOf(QStringLiteral("101"), DemoUser), 3);
    QCOMPARE(boxOf(QStringLiteral("103"), MultiUser), 3);
    QCOMPARE(boxOf(QStringLiteral("102"), ColleagueUser), 0);
    // Each member reads the same conversation, the sender included.
    for (const auto &reader : {qMakePair(QStringLiteral("101"), DemoUser), qMakePair(QStringLiteral("102"), ColleagueUser)}) {
        const QVariantMap page = call("GET", QStringLiteral("/pda/%1/discussion/%2").arg(reader.first, meeting) + kPage.arg(-1).arg(20),
                                      reader.second)
                                     .json();
        // All three messages are there for the sender too, although his box showed none: boxes
        // tell what is new, the conversation holds everything.
        QCOMPARE(page.value(QStringLiteral("messages")).toList().size(), 3);
        QCOMPARE(page.value(QStringLiteral("discussion_id")).toString(), meeting);
        QCOMPARE(page.value(QStringLiteral("is_closed")).toBool(), false);
        QCOMPARE(page.value(QStringLiteral("is_quit")).toBool(), false);
    }
}

// A send whose reply was lost comes again with its record id: nothing new is stored.
void TestDevServerChat::repeatedRecordStoresNothingNew()
{
    const QString path = QStringLiteral("/pda/103/message/user/101?order_id=-1&page_size=20&uniqkey=1&recordId=same");
    const QVariantMap body{{QStringLiteral("send_content"), QStringLiteral("只存一次")}};
    // Path, body and record id are the same in both calls. Comparing the whole lists means that
    // the message id and time must match as well, so the second reply describes the message
    // already stored.
    const QVariantList first = call("POST", path, MultiUser, body).json().value(QStringLiteral("messages")).toList();
    const QVariantList again = call("POST", path, MultiUser, body).json().value(QStringLiteral("messages")).toList();
    QCOMPARE(again, first);
    const QVariantList page = call("GET", QStringLiteral("/pda/101/message/user/103") + kPage.arg(-1).arg(20), DemoUser)
                                  .json()
                                  .value(QStringLiteral("messages"))
                                  .toList();
    // The newest message is the one sent, and the one below it must be something else. value(1)
    // gives an empty string if the chat holds just one message, which passes as well.
    QCOMPARE(page.first().toMap().value(QStringLiteral("content")).toString(), QStringLiteral("只存一次"));
    QVERIFY(page.value(1).toMap().value(QStringLiteral("content")).toString() != QStringLiteral("只存一次"));
}

// Held notices go out once per topic and kind when released; the sender's topic gets none.
void TestDevServerChat::noticesGoToRecipientTopics()
{
    // Subscribed before anything is sent, so no notice is missed. The sender's topic is included
    // on purpose: a notice wrongly sent to 102 would turn up in the list compared at the end.
    PushNoticeSubscriber subscriber;
    QVERIFY(subscriber.connect(_broker.url(), {QByteArray(DemoUserId), QByteArray(ColleagueUserId)}));
    QCOMPARE(_server.admin(QStringLiteral("push_hold"), {{QStringLiteral("hold"), true}}).value(QStringLiteral("result")).toInt(), 200);
    for (const QString &text : {QStringLiteral("一"), QStringLiteral("二")}) {
        QCOMPARE(_server.admin(QStringLiteral("chat_message"), {{QStringLiteral("from_user_id"), 102},
                                                               {QStringLiteral("user_id"), 101},
                                                               {QStringLiteral("content"), text}})
                     .value(QStringLiteral("result"))
                     .toInt(),
                 200);
    }
    // Two messages were held for 101, but they share topic and kind, so a single notice is
    // released.
    QCOMPARE(_server.admin(QStringLiteral("push_hold"), {{QStringLiteral("hold"), false}}).value(QStringLiteral("released")).toInt(), 1);
    QCOMPARE(call("POST", QStringLiteral("/pda/102/message/user/101?order_id=-1&page_size=1&uniqkey=1&recordId=n"),
                  ColleagueUser, {{QStringLiteral("send_content"), QStringLiteral("三")}})
                 .result(),
             200);

    // One notice comes from the release and one from the post that followed it. Delivery takes its
    // own time, so the loop keeps asking until two have come or 40 tries are used up.
    QList<QPair<QByteArray, QByteArray>> notices;
    for (int i = 0; i < 40 && notices.size() < 2; ++i)
        notices += subscriber.receive(500);
    const QPair<QByteArray, QByteArray> notice{QByteArray(DemoUserId), QByteArray("{\"type\":\"3\"}")};
    QCOMPARE(notices, (QList<QPair<QByteArray, QByteArray>>{notice, notice}));
}

qint64 TestDevServerChat::diskTop(const char *user)
{
    return call("GET", QStringLiteral("/pda/userinfo"), user)
        .json()
        .value(QStringLiteral("users"))
        .toList()
        .value(0)
        .toMap()
        .value(QStringLiteral("sync_disk_id"))
        .toLongLong();
}

QStringList TestDevServerChat::ownTopNames(const char *user, const QString &userId)
{
    // An id of -1 stands for the top of the user's own disk, so the caller does not need diskTop()
    // here.
    const QVariantMap disk = call("GET", QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(userId), user)
                                 .json()
                                 .value(QStringLiteral("my_disk"))
                                 .toMap();
    QStringList names;
    for (const char *kind : {"folders", "files"}) {
        for (const QVariant &entry : disk.value(QLatin1String(kind)).toList())
            names.append(entry.toMap().value(QStringLiteral("name")).toString());
    }
    return names;
}

const TestDevServerChat::SentItems &TestDevServerChat::sentItems()
{
    // A filled file id marks the items as sent. The ids live in the test object, so all the rows
    // of copyIntoOwnDisk() work on the same items.
    if (!_sent.file.isEmpty())
        return _sent;
    auto id = [](const QVariantMap &reply, const char *key) { return reply.value(QLatin1String(key)).toString(); };
    auto file = [&](const QVariant &folder, const QString &name) {
        return id(_server.admin(QStringLiteral("file"), {{QStringLiteral("folder_id"), folder},
                                                         {QStringLiteral("name"), name},
                                                         {QStringLiteral("content"), name}}),
                  "file_id");
    };
    auto folder = [&](const QVariant &parent, const QString &name) {
        return id(_server.admin(QStringLiteral("folder"), {{QStringLiteral("parent_id"), parent}, {QStringLiteral("name"), name}}),
                  "folder_id");
    };
    const qint64 top = diskTop(ColleagueUser);
    // 102 is the only member listed for the circle. 103 is not among them, so whatever he can do
    // with its items he owes to the message.
    const QString circleTop = id(_server.admin(QStringLiteral("circle"), {{QStringLiteral("name"), QStringLiteral("李四的圈")},
                                                                         {QStringLiteral("members"), QVariantList{102}}}),
                                 "folder_id");
    SentItems sent;
    // The folder is made before the file inside it, which needs its id, and both exist before the
    // message goes out.
    sent.file = file(top, QStringLiteral("报告.docx"));
    sent.folder = folder(top, QStringLiteral("资料"));
    sent.fileInFolder = file(sent.folder, QStringLiteral("附录.txt"));
    sent.circleFile = file(circleTop, QStringLiteral("圈子文件.txt"));
    sent.circleFolder = folder(circleTop, QStringLiteral("圈子资料"));
    // Each of the four kinds travels under its own key. This has to be the newest message between
    // 102 and 103 when attachmentsOpenToTheConversation() runs, since that test reads only the
    // latest one.
    const QVariantMap reply = call("POST", QStringLiteral("/pda/102/message/user/103?order_id=-1&page_size=1&uniqkey=1&recordId=f"),
                                   ColleagueUser,
                                   {{QStringLiteral("send_content"), QStringLiteral("看看这些")},
                                    {QStringLiteral("file_ids"), sent.file},
                                    {QStringLiteral("folder_ids"), sent.folder},
                                    {QStringLiteral("group_file_ids"), sent.circleFile},
                                    {QStringLiteral("group_folder_ids"), sent.circleFolder}})
                                  .json();
    // Kept only when the send succeeded. Otherwise _sent stays empty, the caller's check on file
    // fails, and the next caller tries again.
    if (reply.value(QStringLiteral("result")).toInt() == 200)
        _sent = sent;
    return _sent;
}

// What a message carries, the recipient may read and download (also what lies in a sent
// folder); someone outside the conversation may not.
void TestDevServerChat::attachmentsOpenToTheConversation()
{
    const SentItems &sent = sentItems();
    QVERIFY(!sent.file.isEmpty());
    const QVariantList items = call("GET", QStringLiteral("/pda/103/message/user/102") + kPage.arg(-1).arg(1), MultiUser)
                                   .json()
                                   .value(QStringLiteral("messages"))
                                   .toList()
                                   .value(0)
                                   .toMap()
                                   .value(QStringLiteral("attachment"))
                                   .toList();
    // Own file, circle file, then the two folders: files come first although folder_ids stands
    // before group_file_ids in the request.
    QCOMPARE(items.size(), 4); // files, then folders
    const QVariantMap report = items.first().toMap();
    QCOMPARE(report.value(QStringLiteral("id")).toString(), sent.file);
    QCOMPARE(report.value(QStringLiteral("type")).toString(), QStringLiteral("file"));
    // The server splits "报告.docx" into the name "报告" and the ext_type "docx".
    QCOMPARE(report.value(QStringLiteral("name")).toString(), QStringLiteral("报告"));
    QCOMPARE(report.value(QStringLiteral("ext_type")).toString(), QStringLiteral("docx"));
    QCOMPARE(report.value(QStringLiteral("is_from_group")).toBool(), false);
    // contains() compares whole maps, so the entry must hold this code and no other key.
    QVERIFY(report.value(QStringLiteral("permission_arr")).toList().contains(QVariantMap{{QStringLiteral("code"), QStringLiteral("file_dump")}}));
    QCOMPARE(items.at(1).toMap().value(QStringLiteral("id")).toString(), sent.circleFile);
    QCOMPARE(items.at(1).toMap().value(QStringLiteral("is_from_group")).toBool(), true);
    QCOMPARE(items.at(2).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("folder"));

    const QString info = QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=0&file_version=0");
    // The second file was never named in the message, so the 200 for 103 shows that sending a
    // folder opens what lies in it. The same requests signed by 101 must fail.
    for (const QString &file : {sent.file, sent.fileInFolder}) {
        QCOMPARE(call("GET", info.arg(QStringLiteral("103"), file), MultiUser).result(), 200);
        QVERIFY(call("GET", info.arg(QStringLiteral("101"), file), DemoUser).result() != 200);
    }
    // Copying is refused to the outsider with 4004, the code also given for things that do not
    // exist.
    QCOMPARE(call("POST", QStringLiteral("/pda/101/fcommon/%1/copy?revision=").arg(sent.file), DemoUser,
                  {{QStringLiteral("type"), QStringLiteral("share_file")}, {QStringLiteral("to_parent_folder_id"), QStringLiteral("-1")}})
                 .result(),
             4004);
}

void TestDevServerChat::copyIntoOwnDisk_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("intoTop");
    QTest::addColumn<QString>("name");
    // item is a key into the map of ids built by the test, type the kind sent with the copy
    // request, and name the full name expected in the target folder.
    QTest::newRow("own file") << QStringLiteral("file") << QStringLiteral("share_file") << false << QStringLiteral("报告.docx");
    QTest::newRow("own folder") << QStringLiteral("folder") << QStringLiteral("share_folder") << false << QStringLiteral("资料");
    QTest::newRow("circle file") << QStringLiteral("circleFile") << QStringLiteral("circle_file") << false
                                 << QStringLiteral("圈子文件.txt");
    QTest::newRow("circle folder") << QStringLiteral("circleFolder") << QStringLiteral("circle_folder") << false
                                   << QStringLiteral("圈子资料");
    QTest::newRow("into the top") << QStringLiteral("file") << QStringLiteral("share_file") << true << QStringLiteral("报告.docx");
}

// 王五 copies what lisi sent him into his own disk: into a folder of his, or its top ("-1").
void TestDevServerChat::copyIntoOwnDisk()
{
    QFETCH(QString, item);
    QFETCH(QString, type);
    QFETCH(bool, intoTop);
    QFETCH(QString, name);
    const SentItems &sent = sentItems();
    QVERIFY(!sent.file.isEmpty());
    const QMap<QString, QString> ids{{QStringLiteral("file"), sent.file}, {QStringLiteral("folder"), sent.folder},
                                     {QStringLiteral("circleFile"), sent.circleFile},
                                     {QStringLiteral("circleFolder"), sent.circleFolder}};
    // Each row that does not copy to the top gets a new folder named after its type. The four
    // types differ, so every folder has its own name and starts empty, which the check for exactly
    // one entry relies on.
    const QString target = intoTop ? QStringLiteral("-1")
                                   : _server.admin(QStringLiteral("folder"),
                                                   QVariantMap{{QStringLiteral("parent_id"), diskTop(MultiUser)},
                                                               {QStringLiteral("name"), QString(QStringLiteral("收到的") + type)}})
                                         .value(QStringLiteral("folder_id"))
                                         .toString();
    const QString path = QStringLiteral("/pda/103/fcommon/%1/copy?revision=").arg(ids.value(item));
    // The kind must match the item.
    const QString wrongType = type.endsWith(QLatin1String("folder")) ? QStringLiteral("share_file") : QStringLiteral("share_folder");
    // The opposite kind is tried first: "circle_file" is sent as "share_folder", "share_folder" as
    // "share_file". Where the copy goes into a new folder, the later count of one entry also shows
    // that this refused try left nothing behind.
    QCOMPARE(call("POST", path, MultiUser, {{QStringLiteral("type"), wrongType}, {QStringLiteral("to_parent_folder_id"), target}})
                 .result(),
             4004);
    const QVariantMap reply =
        call("POST", path, MultiUser, {{QStringLiteral("type"), type}, {QStringLiteral("to_parent_folder_id"), target}}).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    // One item was copied, so one id comes back, in file_ids for a file or in folder_ids for a
    // folder. Adding the sizes covers both cases.
    QCOMPARE(reply.value(QStringLiteral("file_ids")).toList().size() + reply.value(QStringLiteral("folder_ids")).toList().size(), 1);
    if (intoTop) {
        // Only looks for the name, because the top also holds the target folders of the earlier
        // rows.
        QVERIFY(ownTopNames(MultiUser, QStringLiteral("103")).contains(QStringLiteral("报告")));
    } else {
        const QVariantMap listed = call("GET", QStringLiteral("/pda/103/my_disk/%1?get_sync_type=2").arg(target), MultiUser)
                                       .json()
                                       .value(QStringLiteral("my_disk"))
                                       .toMap();
        const QVariantList entries = listed.value(QStringLiteral("files")).toList() + listed.value(QStringLiteral("folders")).toList();
        QCOMPARE(entries.size(), 1);
        const QVariantMap entry = entries.first().toMap();
        // Puts the full name together again: "报告" and "docx" give "报告.docx", while a folder such
        // as "资料" has no ext_type and gets no dot.
        QCOMPARE(entry.value(QStringLiteral("name")).toString() + (entry.value(QStringLiteral("ext_type")).toString().isEmpty()
                                                                       ? QString()
                                                                       : QLatin1Char('.') + entry.value(QStringLiteral("ext_type")).toString()),
                 name);
    }
}

// An item named twice, under the same key or another, is carried once.
void TestDevServerChat::repeatedItemsCarriedOnce()
{
    const SentItems &sent = sentItems();
    QVERIFY(!sent.file.isEmpty());
    // The file is named three times, twice in one comma-separated string and once under the circle
    // key, and the folder twice in a list, so both ways of passing ids are covered. The explicit
    // QString makes sure that a real string goes into the variant even where + yields a string
    // builder.
    const QVariantMap body{{QStringLiteral("send_content"), QStringLiteral("又发一次")},
                           {QStringLiteral("file_ids"), QString(sent.file + QLatin1Char(',') + sent.file)},
                           {QStringLiteral("group_file_ids"), sent.file},
                           {QStringLiteral("folder_ids"), QVariantList{sent.folder, sent.folder}}};
    QCOMPARE(call("POST", QStringLiteral("/pda/102/message/user/103?order_id=-1&page_size=1&uniqkey=1&recordId=twice"),
                  ColleagueUser, body)
                 .result(),
             200);
    const QVariantList items = call("GET", QStringLiteral("/pda/103/message/user/102") + kPage.arg(-1).arg(1), MultiUser)
                                   .json()
                                   .value(QStringLiteral("messages"))
                                   .toList()
                                   .value(0)
                                   .toMap()
                                   .value(QStringLiteral("attachment"))
                                   .toList();
    QStringList ids;
    for (const QVariant &item : items)
        ids.append(item.toMap().value(QStringLiteral("id")).toString());
    // Five mentions leave two attachments, the file before the folder.
    QCOMPARE(ids, (QStringList{sent.file, sent.folder}));
}

void TestDevServerChat::postTakesServerTime_data()
{
    QTest::addColumn<QString>("forged");
    QTest::newRow("backdated") << QStringLiteral("1999-01-01 00:00:00");
    QTest::newRow("pinned as newest") << QStringLiteral("9999-12-31 00:00:00");
    QTest::newRow("not a time") << QStringLiteral("not a time");
}

// A user's post is stamped with the server's time, whatever "create_time" it carries.
void TestDevServerChat::postTakesServerTime()
{
    QFETCH(QString, forged);
    // Content and record id both contain the forged time, so they differ from row to row: no row
    // is taken for a repeat of another, and the newest message can be recognised as this row's
    // own.
    const QString content = QStringLiteral("发于 ") + forged;
    // Stamps have whole seconds. A post made at 12:00:05.700 is stamped 12:00:05, which is earlier
    // than the moment before the call; one second of slack keeps such a stamp inside the range.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(call("POST", QStringLiteral("/pda/103/message/user/102?order_id=-1&page_size=1&uniqkey=1&recordId=") + forged,
                  MultiUser, {{QStringLiteral("send_content"), content}, {QStringLiteral("create_time"), forged}})
                 .result(),
             200);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QVariantMap newest = call("GET", QStringLiteral("/pda/102/message/user/103") + kPage.arg(-1).arg(1), ColleagueUser)
                                   .json()
                                   .value(QStringLiteral("messages"))
                                   .toList()
                                   .value(0)
                                   .toMap();
    // Had the backdated row kept its 1999 time, an older message of the chat would come first and
    // this check would fail. The far-future row is caught by the time range below.
    QCOMPARE(newest.value(QStringLiteral("content")).toString(), content);
    const QString time = newest.value(QStringLiteral("time")).toString();
    const QDateTime stamped = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY2(stamped >= before && stamped <= after, qPrintable(time));
}

// The admin path sets up histories of any age, but only with times the pages can order.
void TestDevServerChat::adminTimeMustBeATime()
{
    // Unlike a user's post, which ignores create_time and succeeds, the admin call uses the value
    // and so must refuse one it cannot read. No other test on this server uses the chat of 112 and
    // 113.
    const QVariantMap reply = _server.admin(QStringLiteral("chat_message"), {{QStringLiteral("from_user_id"), 112},
                                                                            {QStringLiteral("user_id"), 113},
                                                                            {QStringLiteral("content"), QStringLiteral("哪天")},
                                                                            {QStringLiteral("create_time"), QStringLiteral("not a time")}});
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 4000);
}

// A broker that takes connections and never answers: a post to many recipients is stored and
// answered, another user's request goes on meanwhile, and the server still stops at once.
void TestDevServerChat::silentBrokerHoldsNoOne()
{
    // Connections are accepted at the socket level, but nothing ever reads or answers them, so the
    // MQTT handshake cannot complete. The test needs a server of its own, since the shared one
    // talks to the working broker.
    QTcpServer silentBroker;
    QVERIFY(silentBroker.listen(QHostAddress::LocalHost));
    DevServerProcess server;
    server.setMqttUrl(QStringLiteral("tcp://127.0.0.1:%1").arg(silentBroker.serverPort()));
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    QVariantList members;
    // Twenty members, so that waiting on the broker for each recipient in turn would far outlast
    // the time limits below.
    for (int id = 111; id <= 130; ++id)
        members.append(id);
    const QString meeting = server.admin(QStringLiteral("discussion"), {{QStringLiteral("company_id"), 1},
                                                                       {QStringLiteral("owner_id"), 101},
                                                                       {QStringLiteral("name"), QStringLiteral("全员")},
                                                                       {QStringLiteral("members"), members}})
                                .value(QStringLiteral("id"))
                                .toString();
    QVERIFY(!meeting.isEmpty());

    const QString path = QStringLiteral("/pda/101/discussion/%1?order_id=-1&page_size=1&uniqkey=1&recordId=all").arg(meeting);
    const QByteArray body = QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("send_content"), QStringLiteral("大家好")}}).toJson();
    // Sent without waiting, unlike call(), because the checks below have to happen while the post
    // may still be running. The caller owns the reply; being declared after the server, it is
    // deleted before the server's network manager.
    std::unique_ptr<QNetworkReply> posting(server.networkAccessManager()->sendCustomRequest(
        server.signedRequest(path, QString::fromLatin1(DemoUser), QString::fromLatin1(Password)), "POST", body));
    // A pending connection shows that the server has turned to the broker, so the next request
    // arrives while the broker is leaving it without an answer. The macro keeps the event loop
    // running, which both the post and the listening socket need.
    QTRY_VERIFY_WITH_TIMEOUT(silentBroker.hasPendingConnections(), 20000);

    const DevHttpReply other = server.send(
        server.signedRequest(QStringLiteral("/pda/userinfo"), QString::fromLatin1(ColleagueUser), QString::fromLatin1(Password)),
        "GET", {}, 3000);
    QVERIFY(!other.timedOut);
    QCOMPARE(other.result(), 200);
    // The broker is still silent, so a finished post means that the reply does not wait for the
    // notices to be delivered.
    QTRY_VERIFY_WITH_TIMEOUT(posting->isFinished(), 3000);
    QCOMPARE(QJsonDocument::fromJson(posting->readAll()).object().value(QStringLiteral("result")).toInt(), 200);
    // Read as member 111, who signs in as colleague11: the message was stored for the recipients
    // even though no notice could reach them.
    const QVariantList page = server
                                  .signedJson("GET", QStringLiteral("/pda/111/discussion/%1").arg(meeting) + kPage.arg(-1).arg(1), {},
                                              QStringLiteral("colleague11"), QString::fromLatin1(Password))
                                  .value(QStringLiteral("messages"))
                                  .toList();
    QCOMPARE(page.value(0).toMap().value(QStringLiteral("content")).toString(), QStringLiteral("大家好"));

    // Stopped while the silent broker is still listening, so a connection attempt that is stuck
    // must not hold up the exit either.
    server.stop();
    QVERIFY(server.exitedCleanly());
}

// Creates a QCoreApplication, which gives sockets and network requests their event loop without
// needing a display. The moc include is required because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestDevServerChat)
#include "tst_devserverchat.moc"
