/*
 * Drives a SessionModel against a local server process and checks each send, resend and copy from
 * two sides: the rows the model shows and what the server has stored or counted. One server and
 * sign-in last for the whole run, so messages pile up from test to test and row counts are
 * compared with the count taken just after opening. A typical test opens a chat, waits until the
 * model is idle, sets a fault rule that delays or refuses one request, acts, then waits again
 * before comparing. Fault rules are the only server state cleared between tests, and request
 * counts start afresh only where a test resets them.
 */
#include "SessionModel.h"

#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ListingNames.h"
#include "SessionFixture.h"

#include <QDate>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper limit for one wait, not a fixed pause: the QTRY macros return as soon as their condition
// holds. It has to stay well above the longest injected delay, which is 2000 ms.
const int kWaitMs = 20000;
// Request kinds as the server counts them, with placeholders for the ids. They serve as keys for
// requestQueries and requestCount, while fault rules take a concrete path such as kPartnerPath.
const QString kUserPost = QStringLiteral("POST /pda/{uid}/message/user/{id}");
const QString kCopyPost = QStringLiteral("POST /pda/{uid}/fcommon/{id}/copy");
const QString kPageGet = QStringLiteral("GET /pda/{uid}/message/user/{id}");
// Demo's chat with 王五, all of it written by this test, so every message is older than the
// next one sent (the seeded chat with lisi has messages dated later today).
const QString kPartner = QStringLiteral("103");
const QString kPartnerPath = QStringLiteral("/pda/101/message/user/103");

// Date rows are told apart by having the key at all, whatever its value, so a message map must not
// carry a "dateTime" entry.
bool isMessageRow(const QVariantMap &row)
{
    return !row.contains(QStringLiteral("dateTime"));
}

// Keeps the model's order but drops the date rows, so an index into this list is not a model row
// number. The last entry is the lowest message on screen.
QVariantList messageRows(const SessionModel &model)
{
    QVariantList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (isMessageRow(model.rowAt(row).toMap()))
            rows << model.rowAt(row);
    }
    return rows;
}

bool showsContent(const SessionModel &model, const QString &content)
{
    for (const QVariant &row : messageRows(model)) {
        if (row.toMap().value(QStringLiteral("content")).toString() == content)
            return true;
    }
    return false;
}

// Order and duplicates are kept on purpose: the tests compare this list's size with that of a QSet
// built from it to detect a message shown twice. A failed row contributes "-1".
QStringList idsOf(const QVariantList &messages)
{
    QStringList ids;
    for (const QVariant &message : messages)
        ids << message.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

// One value of a query as /admin/requests reports it ("name=value&..." with decoded values).
QString queryValue(const QString &query, const QString &name)
{
    // The value is everything after the first '=', so "a=b=c" yields "b=c" for "a". An absent name
    // gives "<missing>" instead of an empty string, because an empty uniqkey is a valid
    // expectation for a text-only send.
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        if (pair.section(QLatin1Char('='), 0, 0) == name)
            return pair.section(QLatin1Char('='), 1);
    }
    return QStringLiteral("<missing>");
}

QVariantMap item(const QString &id)
{
    return {{QStringLiteral("id"), id}};
}

} // namespace

// Sending into the open chat, resending a failed message and copying what a message carries
// into the own disk, checked on what the devserver stored and on the rows the model shows.
class TestSessionSending : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, then init and cleanup around each test function and around
    // each of its data rows. A slot ending in _data supplies the rows for the slot of the same
    // name.
    void initTestCase();
    void init();
    void cleanup();

    void sendRequests_data();
    void sendRequests();
    void sendRepliesDoNotRepeatRows();
    void sendReplySkipsWhatAPageShowed();
    void refusedSendGivesOneFailedRow_data();
    void refusedSendGivesOneFailedRow();
    void resendRemovesTheRowAndKeepsTheKeys();
    void copies_data();
    void copies();
    void sendGoesToTheSessionItWasTypedIn();
    void failedSendOfAnotherSessionShowsOnlyTheBox();
    void copyAndOlderPageWaitForASend();
    void reloadWaitsForASend();
    void sendOnlyModel_data();
    void sendOnlyModel();

private:
    DevServerProcess &server() { return _fixture.server(); }
    // Requests made here bypass the model, so they show the server's own state. They are signed as
    // the given user, and the user id inside the path has to belong to that user.
    QVariantMap get(const QString &pathAndQuery, const char *user = DemoUser);
    QVariantMap post(const QString &pathAndQuery, const QVariantMap &body, const char *user);
    QString diskTop(const char *user);
    QString addFile(const QString &folderId, const QString &name);
    QString addFolder(const QString &parentId, const QString &name);
    QString addCircle(const QString &name, const QVariantList &members);
    QString addDiscussion();
    void postAsLisi(const QVariantMap &body);
    // The newest message of demo's conversation with a user or in a discussion.
    QVariantMap storedNewest(const QString &sessionId, bool isDiscussion = false);
    // The ids of the newest messages there, as a send asked after "-1" gets them.
    QStringList storedNewestIds(const QString &sessionId, bool isDiscussion, int count);
    void open(SessionModel &model, const QString &sessionId, bool isDiscussion = false);
    void fault(const QString &path, const QVariantMap &rule);
    QStringList namesIn(const QString &folderId);

    // Lives as long as the test object, so the server process and the signed-in session are shared
    // by the tests.
    SessionFixture _fixture;
    // Demo's own and circle items, for sending.
    QString _ownFile1, _ownFile2, _ownFolder, _circleFile;
    // What lisi sent demo, for copying; and a file of his he never sent.
    QString _sharedFile, _sharedFolder, _circleSharedFile, _circleSharedFolder, _unsentFile;
};

// The order matters: the server must run before the sign-in, and the items must exist before
// lisi's message can refer to them. If a check fails in this function, Qt Test skips the test
// functions.
void TestSessionSending::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));

    const QString demoTop = diskTop(DemoUser);
    QVERIFY(!demoTop.isEmpty());
    _ownFile1 = addFile(demoTop, QStringLiteral("方案一.txt"));
    _ownFile2 = addFile(demoTop, QStringLiteral("方案二.txt"));
    _ownFolder = addFolder(demoTop, QStringLiteral("方案"));
    _circleFile = addFile(addCircle(QStringLiteral("demo的圈"), {101}), QStringLiteral("圈里的.txt"));

    const QString lisiTop = diskTop(ColleagueUser);
    const QString lisiCircle = addCircle(QStringLiteral("李四的圈"), {102});
    _sharedFile = addFile(lisiTop, QStringLiteral("报告.docx"));
    _sharedFolder = addFolder(lisiTop, QStringLiteral("资料"));
    _circleSharedFile = addFile(lisiCircle, QStringLiteral("圈子文件.txt"));
    _circleSharedFolder = addFolder(lisiCircle, QStringLiteral("圈子资料"));
    _unsentFile = addFile(lisiTop, QStringLiteral("私人.txt"));
    // The add helpers return an empty string when the reply lacks the id. Checking here stops the
    // run at the setup instead of letting an empty id surface later as a puzzling send or copy
    // failure.
    for (const QString &id : {_ownFile1, _ownFile2, _ownFolder, _circleFile, _sharedFile, _sharedFolder,
                              _circleSharedFile, _circleSharedFolder, _unsentFile})
        QVERIFY(!id.isEmpty());
    // More than a page, so that an older page exists.
    for (int i = 1; i <= 12; ++i) {
        // With ten messages on a first page, twelve leave at least two for the older page that
        // copyAndOlderPageWaitForASend asks for.
        QCOMPARE(server().admin(QStringLiteral("chat_message"), {{QStringLiteral("from_user_id"), 103},
                                                                {QStringLiteral("user_id"), 101},
                                                                {QStringLiteral("content"), QStringLiteral("王五的第%1条").arg(i)}})
                     .value(QStringLiteral("result"))
                     .toInt(),
                 200);
    }
    // Own items and circle items travel under separate keys. _unsentFile is left out deliberately,
    // since the copy test expects an item that was never sent to be refused. The message goes into
    // the chat of 101 and 102, so the chat with 103 keeps its known content.
    postAsLisi({{QStringLiteral("send_content"), QStringLiteral("给你的资料")},
                {QStringLiteral("file_ids"), _sharedFile},
                {QStringLiteral("folder_ids"), _sharedFolder},
                {QStringLiteral("group_file_ids"), _circleSharedFile},
                {QStringLiteral("group_folder_ids"), _circleSharedFolder}});
}

// A rule with "times" 1 stays armed if its test ended before the matching request was made, and it
// would then hit a request of the next test.
void TestSessionSending::init()
{
    server().admin(QStringLiteral("fault/clear"));
}

// Runs even when a failed check has returned early from the test, so a leftover delay or refusal
// does not outlive it.
void TestSessionSending::cleanup()
{
    server().admin(QStringLiteral("fault/clear"));
    server().printLogTailIfTestFailed();
}

QVariantMap TestSessionSending::get(const QString &pathAndQuery, const char *user)
{
    return server().signedJson("GET", pathAndQuery, {}, QString::fromLatin1(user), QString::fromLatin1(Password));
}

QVariantMap TestSessionSending::post(const QString &pathAndQuery, const QVariantMap &body, const char *user)
{
    return server().signedJson("POST", pathAndQuery, body, QString::fromLatin1(user), QString::fromLatin1(Password));
}

QString TestSessionSending::diskTop(const char *user)
{
    return server().syncDiskOf(QString::fromLatin1(user), QString::fromLatin1(Password));
}

// The name doubles as the content, which keeps the file from being empty. Any folder id will do,
// including the one addCircle returns.
QString TestSessionSending::addFile(const QString &folderId, const QString &name)
{
    return server()
        .admin(QStringLiteral("file"), {{QStringLiteral("folder_id"), folderId},
                                        {QStringLiteral("name"), name},
                                        {QStringLiteral("content"), name}})
        .value(QStringLiteral("file_id"))
        .toString();
}

QString TestSessionSending::addFolder(const QString &parentId, const QString &name)
{
    return server().addFolder(parentId, name);
}

// Returns the circle's folder id, not an id of the circle itself, so the result can be passed
// straight to addFile or addFolder as the parent.
QString TestSessionSending::addCircle(const QString &name, const QVariantList &members)
{
    return server()
        .admin(QStringLiteral("circle"), {{QStringLiteral("name"), name}, {QStringLiteral("members"), members}})
        .value(QStringLiteral("folder_id"))
        .toString();
}

// A discussion of demo and lisi with nothing in it yet.
QString TestSessionSending::addDiscussion()
{
    // Each call creates another discussion, so each data row that uses one starts without messages
    // from earlier rows.
    return server()
        .admin(QStringLiteral("discussion"), {{QStringLiteral("company_id"), 1},
                                              {QStringLiteral("owner_id"), 101},
                                              {QStringLiteral("name"), QStringLiteral("发送测试")},
                                              {QStringLiteral("members"), QVariantList{102}}})
        .value(QStringLiteral("id"))
        .toString();
}

// The path names the sender first and the receiver second: 102 writes to 101. A fresh UUID gives
// each post its own record id. A failed comparison is recorded but returns only from this helper,
// so the caller carries on.
void TestSessionSending::postAsLisi(const QVariantMap &body)
{
    const QVariantMap reply = post(QStringLiteral("/pda/102/message/user/101?order_id=-1&page_size=1&uniqkey=1&recordId=%1")
                                       .arg(QUuid::createUuid().toString()),
                                   body, ColleagueUser);
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
}

// Asks for one message from order_id -1, the newest end. With an empty conversation value(0) gives
// an invalid variant and so an empty map, which makes the caller's comparison fail instead of
// reading past the list.
QVariantMap TestSessionSending::storedNewest(const QString &sessionId, bool isDiscussion)
{
    const QString path = isDiscussion ? QStringLiteral("/pda/101/discussion/%1?order_id=-1&page_size=1&type=0&date=0")
                                      : QStringLiteral("/pda/101/message/user/%1?order_id=-1&page_size=1&type=0");
    return get(path.arg(sessionId)).value(QStringLiteral("messages")).toList().value(0).toMap();
}

// Sorted as text so that callers can compare contents regardless of order; they must sort their
// own list the same way.
QStringList TestSessionSending::storedNewestIds(const QString &sessionId, bool isDiscussion, int count)
{
    const QString path = isDiscussion ? QStringLiteral("/pda/101/discussion/%1?order_id=-1&page_size=%2&type=0&date=0")
                                      : QStringLiteral("/pda/101/message/user/%1?order_id=-1&page_size=%2&type=0");
    QStringList ids = idsOf(get(path.arg(sessionId).arg(count)).value(QStringLiteral("messages")).toList());
    ids.sort();
    return ids;
}

// The session opened the way the chat page opens it, its first page loaded.
void TestSessionSending::open(SessionModel &model, const QString &sessionId, bool isDiscussion)
{
    // The session is set before its page is requested. Waiting for idle at the end matters to the
    // callers: afterwards isBusy reflects only what the test itself starts, and the row count no
    // longer changes on its own.
    model.setSessionMap({{QStringLiteral("id"), sessionId},
                         {QStringLiteral("owner_id"), isDiscussion ? QStringLiteral("101") : QString()}});
    model.loadMessages(sessionId, 0, false, isDiscussion, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
}

void TestSessionSending::fault(const QString &path, const QVariantMap &rule)
{
    // The rule is completed with the concrete path, and a reply without an id means it was not
    // registered. With "times" 1 only one matching request is affected, which is what lets a
    // resend succeed right after the refused send. A rule has to be set before the request it is
    // meant to catch.
    QVariantMap body = rule;
    body.insert(QStringLiteral("path"), path);
    QVERIFY(server().admin(QStringLiteral("fault"), body).contains(QStringLiteral("id")));
}

// The names (with extension) listed in one of demo's folders; "-1" is the disk's top.
QStringList TestSessionSending::namesIn(const QString &folderId)
{
    const QVariantMap disk = get(QStringLiteral("/pda/101/my_disk/%1?get_sync_type=2").arg(folderId))
                                 .value(QStringLiteral("my_disk"))
                                 .toMap();
    return gTestListingNames(disk);
}

// The rows use the item ids filled in by initTestCase, which has already run when Qt Test asks for
// this data.
void TestSessionSending::sendRequests_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QVariantList>("files");
    QTest::addColumn<QVariantList>("folders");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("uniqKey");
    // "id:1" for an item stored as a circle item, "id:0" for an own one.
    QTest::addColumn<QStringList>("stored");

    auto stored = [](const QString &id, bool group) { return id + (group ? QStringLiteral(":1") : QStringLiteral(":0")); };
    QTest::newRow("text only") << QStringLiteral("只有文字") << QVariantList() << QVariantList() << 3 << QString()
                               << QStringList();
    // The expected key joins the file ids with a comma and appends the folder id with no
    // separator: files 7 and 8 with folder 9 would give "7,89".
    QTest::newRow("two own files and a folder")
        << QString() << QVariantList{item(_ownFile1), item(_ownFile2)} << QVariantList{item(_ownFolder)} << 3
        << _ownFile1 + QLatin1Char(',') + _ownFile2 + _ownFolder
        << QStringList{stored(_ownFile1, false), stored(_ownFile2, false), stored(_ownFolder, false)};
    // The kind decides how an id is stored. Kind 2 marks the file as a circle item, while kind 3
    // in the rows around it stores own items.
    QTest::newRow("circle file") << QString() << QVariantList{item(_circleFile)} << QVariantList() << 2 << _circleFile
                                 << QStringList{stored(_circleFile, true)};
    // With kind 7 the text is stored without attachments, yet the uniqkey is still built from the
    // file's id.
    QTest::newRow("another kind sends no ids") << QStringLiteral("别的来源") << QVariantList{item(_ownFile1)}
                                               << QVariantList() << 7 << _ownFile1 << QStringList();
    // The value 999999 must appear neither in the key nor among the attachments; both are taken
    // from "remote_id".
    QTest::newRow("remote id wins over id")
        << QString() << QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("999999")},
                                                 {QStringLiteral("remote_id"), _ownFile2}}}
        << QVariantList() << 3 << _ownFile2 << QStringList{stored(_ownFile2, false)};
}

// Each send is stored as asked, shows as one new row at the bottom, and the next send asks
// for what follows it.
void TestSessionSending::sendRequests()
{
    QFETCH(QString, content);
    QFETCH(QVariantList, files);
    QFETCH(QVariantList, folders);
    QFETCH(int, kind);
    QFETCH(QString, uniqKey);
    QFETCH(QStringList, stored);

    SessionModel model;
    open(model, kPartner);
    const int rowsBefore = model.rowCount();
    QVERIFY(rowsBefore > 0);
    // Read before sending, because the send must carry the id of the newest message on screen as
    // its order_id, which tells the server where the reply should start.
    const QString newestShown = messageRows(model).last().toMap().value(QStringLiteral("id")).toString();
    // Done after the page load and before the first send, so that index 0 and index 1 of the
    // recorded queries are the two sends of this test.
    server().resetRequestCounts();

    model.sendMessage(content, files, folders, false, kind);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    const QStringList queries = server().requestQueries(kUserPost);
    QCOMPARE(queries.size(), 1);
    QCOMPARE(queryValue(queries.first(), QStringLiteral("uniqkey")), uniqKey);
    QCOMPARE(queryValue(queries.first(), QStringLiteral("order_id")), newestShown);
    QCOMPARE(queryValue(queries.first(), QStringLiteral("page_size")), QStringLiteral("10"));

    const QVariantMap newest = storedNewest(kPartner);
    QCOMPARE(newest.value(QStringLiteral("content")).toString(), content);
    // Each attachment becomes an "id:flag" string, so one comparison covers both which items were
    // stored and whether they count as circle items. Both lists are sorted since the order is not
    // under test.
    QStringList attachments;
    for (const QVariant &attachment : newest.value(QStringLiteral("attachment")).toList()) {
        const QVariantMap map = attachment.toMap();
        attachments << map.value(QStringLiteral("id")).toString()
                + (map.value(QStringLiteral("is_from_group")).toBool() ? QStringLiteral(":1") : QStringLiteral(":0"));
    }
    attachments.sort();
    stored.sort();
    QCOMPARE(attachments, stored);

    // Shown once, at the bottom, as the server stored it.
    QCOMPARE(model.rowCount(), rowsBefore + 1);
    const QVariantMap shown = model.rowAt(model.rowCount() - 1).toMap();
    QCOMPARE(shown.value(QStringLiteral("id")).toString(), newest.value(QStringLiteral("id")).toString());

    // The second send must continue from the message just stored, not from the one that was newest
    // when the chat was opened. If no second request was recorded, value(1) is an empty string and
    // the comparison sees "<missing>".
    model.sendMessage(QStringLiteral("下一条"), {}, {}, false, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    QCOMPARE(queryValue(server().requestQueries(kUserPost).value(1), QStringLiteral("order_id")),
             newest.value(QStringLiteral("id")).toString());
}

// Two sends at once: the second reply lists the first message again, which is not shown twice.
void TestSessionSending::sendRepliesDoNotRepeatRows()
{
    SessionModel model;
    open(model, kPartner);
    const int rowsBefore = model.rowCount();
    // There is no wait between the two calls, so no reply can be handled before both sends have
    // been requested. The replies then list one and two messages, three entries in total, of which
    // only two may become rows.
    model.sendMessage(QStringLiteral("第一"), {}, {}, false, 3);
    model.sendMessage(QStringLiteral("第二"), {}, {}, false, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    const QStringList ids = idsOf(messageRows(model));
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    QCOMPARE(model.rowCount(), rowsBefore + 2);
    QVERIFY(showsContent(model, QStringLiteral("第一")));
    QVERIFY(showsContent(model, QStringLiteral("第二")));
}

// A first page asked while a send runs shows 王五's new message; the send reply lists it again
// (it follows the order_id the send went with) and it is not shown twice.
void TestSessionSending::sendReplySkipsWhatAPageShowed()
{
    SessionModel model;
    open(model, kPartner);
    // Stored after the chat was opened, so the model does not know this message and still sends
    // with the older order_id.
    QCOMPARE(server().admin(QStringLiteral("chat_message"), {{QStringLiteral("from_user_id"), 103},
                                                            {QStringLiteral("user_id"), 101},
                                                            {QStringLiteral("content"), QStringLiteral("抢先一步")}})
                 .value(QStringLiteral("result"))
                 .toInt(),
             200);
    // Holding back the POST for 1.5 seconds lets the page request, though made later, be answered
    // first. Without the delay the order of the two answers would be left to chance.
    fault(kPartnerPath,
          {{QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("delay_ms"), 1500}, {QStringLiteral("times"), 1}});
    model.sendMessage(QStringLiteral("随后"), {}, {}, false, 3);
    model.loadMessages(kPartner, 0, false, false, 0);
    // isLoading ends with the page while isBusy also covers the running send. Waiting for isBusy
    // here would let the send finish and miss the moment under test.
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), kWaitMs);
    QVERIFY(showsContent(model, QStringLiteral("抢先一步")));
    QVERIFY(model.isBusy()); // the send is still held back
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    QVERIFY(showsContent(model, QStringLiteral("随后")));
    const QStringList ids = idsOf(messageRows(model));
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

void TestSessionSending::refusedSendGivesOneFailedRow_data()
{
    QTest::addColumn<bool>("newDay");
    QTest::newRow("day already shown") << false;
    QTest::newRow("a new day") << true;
}

// A refused send leaves one failed row carrying its record id (after a date row when its day
// is not shown yet) and tells the user why.
void TestSessionSending::refusedSendGivesOneFailedRow()
{
    QFETCH(bool, newDay);
    // A new discussion per row makes the final count exact: one earlier message and one failed
    // one, hence two message rows.
    const QString discussion = addDiscussion();
    QVERIFY(!discussion.isEmpty());
    QVariantMap earlier{{QStringLiteral("from_user_id"), 102},
                        {QStringLiteral("discussion_id"), discussion},
                        {QStringLiteral("content"), QStringLiteral("早先的")}};
    // Dating the only message two days back means today has no date row yet. Otherwise the message
    // gets the server's own time and its day is already on screen.
    if (newDay)
        earlier.insert(QStringLiteral("create_time"),
                       QString(QDate::currentDate().addDays(-2).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00")));
    QCOMPARE(server().admin(QStringLiteral("chat_message"), earlier).value(QStringLiteral("result")).toInt(), 200);

    SessionModel model;
    open(model, discussion, true);
    const int rowsBefore = model.rowCount();
    // The earlier message and the date row above it account for the two rows.
    QVERIFY(rowsBefore >= 2);
    server().resetRequestCounts();
    fault(QStringLiteral("/pda/101/discussion/") + discussion,
          {{QStringLiteral("method"), QStringLiteral("POST")},
           {QStringLiteral("result"), 4003},
           {QStringLiteral("message"), QStringLiteral("讨论组已关闭")},
           {QStringLiteral("times"), 1}});

    QStringList boxes;
    // The handler must be in place before the send, since the refusal opens a dialog that needs an
    // answer. It writes to boxes by reference, so boxes is declared first and outlives it.
    DialogAutoAnswer::Scope answer([&boxes](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return 0;
    });
    model.sendMessage(QStringLiteral("发不出去"), {}, {}, true, 3);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, kWaitMs);
    QVERIFY2(boxes.first().contains(QStringLiteral("讨论组已关闭")), qPrintable(boxes.first()));

    const QStringList queries = server().requestQueries(QStringLiteral("POST /pda/{uid}/discussion/{id}"));
    QCOMPARE(queries.size(), 1);
    // On a new day the failed message brings a date row with it, so two rows are added; otherwise
    // it is the only one.
    QCOMPARE(model.rowCount(), rowsBefore + (newDay ? 2 : 1));
    const QVariantMap failed = model.rowAt(model.rowCount() - 1).toMap();
    QCOMPARE(failed.value(QStringLiteral("id")).toString(), QStringLiteral("-1"));
    // The row must keep the record id that went out with the request, because that id is what
    // resend takes to find the message again.
    QCOMPARE(failed.value(QStringLiteral("recordId")).toString(), queryValue(queries.first(), QStringLiteral("recordId")));
    QCOMPARE(failed.value(QStringLiteral("content")).toString(), QStringLiteral("发不出去"));
    const QVariantMap before = model.rowAt(model.rowCount() - 2).toMap();
    if (newDay)
        QCOMPARE(before.value(QStringLiteral("dateTime")).toString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    else
        QCOMPARE(before.value(QStringLiteral("content")).toString(), QStringLiteral("早先的"));
    QCOMPARE(messageRows(model).size(), 2);
}

// A resend takes the failed row away, sends circle items as circle items again, and a record
// id the model never sent sends nothing.
void TestSessionSending::resendRemovesTheRowAndKeepsTheKeys()
{
    SessionModel model;
    open(model, kPartner);
    // Only the first POST is refused, so the resend below passes with the same path and no change
    // to the rule.
    fault(kPartnerPath,
          {{QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("result"), 4004}, {QStringLiteral("times"), 1}});
    int boxes = 0;
    DialogAutoAnswer::Scope answer([&boxes](QDialog *) {
        ++boxes;
        return 0;
    });
    model.sendMessage(QString(), {item(_circleFile)}, {}, false, 2);
    QTRY_COMPARE_WITH_TIMEOUT(boxes, 1, kWaitMs);
    const int failedRow = model.rowCount() - 1;
    const QVariantMap failed = model.rowAt(failedRow).toMap();
    QCOMPARE(failed.value(QStringLiteral("id")).toString(), QStringLiteral("-1"));
    // Drops the refused send from the counts, so the resend is query 0 and the total at the end of
    // the test is two.
    server().resetRequestCounts();

    // resend returns the index of the row it removed, and the row is gone before any reply
    // arrives. With 13 rows the failed one is row 12: the call returns 12 and leaves 12 rows, and
    // the stored message then brings the count back to 13.
    QCOMPARE(model.resend(failed.value(QStringLiteral("recordId")).toString()), failedRow);
    QCOMPARE(model.rowCount(), failedRow);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    const QVariantMap newest = storedNewest(kPartner);
    const QVariantList attachments = newest.value(QStringLiteral("attachment")).toList();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments.first().toMap().value(QStringLiteral("id")).toString(), _circleFile);
    // resend is given nothing but the record id, so the circle marking has to come from what the
    // model remembered of the first send.
    QCOMPARE(attachments.first().toMap().value(QStringLiteral("is_from_group")).toBool(), true);
    // A resend asks for five messages in its reply, whereas a first send asks for ten.
    QCOMPARE(queryValue(server().requestQueries(kUserPost).value(0), QStringLiteral("page_size")), QStringLiteral("5"));
    // The resent message replaces the failed row.
    QCOMPARE(model.rowCount(), failedRow + 1);
    QCOMPARE(model.rowAt(failedRow).toMap().value(QStringLiteral("id")).toString(), newest.value(QStringLiteral("id")).toString());

    // An unknown record id gives -1 and starts no request, so the model must still be idle
    // immediately afterwards.
    QCOMPARE(model.resend(QStringLiteral("{00000000-0000-0000-0000-000000000000}")), -1);
    QVERIFY(!model.isBusy());
    // Only the send below reaches the server.
    model.sendMessage(QStringLiteral("之后"), {}, {}, false, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    QCOMPARE(server().requestCount(kUserPost), 2);
    QCOMPARE(boxes, 1);
}

// Kind 0 is a file and kind 1 a folder. isShare is true for items from lisi's own disk and false
// for those from his circle.
void TestSessionSending::copies_data()
{
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("isShare");
    QTest::addColumn<bool>("intoTop");
    QTest::addColumn<QString>("name"); // empty: the copy is refused
    QTest::newRow("shared file") << _sharedFile << 0 << true << false << QStringLiteral("报告.docx");
    QTest::newRow("shared folder") << _sharedFolder << 1 << true << false << QStringLiteral("资料");
    QTest::newRow("circle file") << _circleSharedFile << 0 << false << false << QStringLiteral("圈子文件.txt");
    QTest::newRow("circle folder") << _circleSharedFolder << 1 << false << false << QStringLiteral("圈子资料");
    QTest::newRow("into the disk's top") << _sharedFile << 0 << true << true << QStringLiteral("报告.docx");
    QTest::newRow("an item never sent") << _unsentFile << 0 << true << false << QString();
}

// What lisi sent demo is copied into demo's own disk, a folder of his or its top ("-1").
void TestSessionSending::copies()
{
    QFETCH(QString, itemId);
    QFETCH(int, kind);
    QFETCH(bool, isShare);
    QFETCH(bool, intoTop);
    QFETCH(QString, name);

    SessionModel model;
    // The open chat is the one with 103 although 102 sent the items, so a copy must not depend on
    // which chat is on screen.
    open(model, kPartner);
    // A new folder with a unique name holds nothing but what this copy puts there, which is why
    // the refused case can demand an empty listing. The disk's top holds other items as well, so
    // there only the presence of the name is checked.
    const QString target = intoTop ? QStringLiteral("-1") : addFolder(diskTop(DemoUser), QUuid::createUuid().toString());
    QSignalSpy done(&model, &SessionModel::saveFileToCloudDiskReturn);
    model.saveFileToCloudDisk(itemId, kind, isShare, target);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWaitMs);
    // The first argument is empty in both outcomes. The second carries the error text, and it
    // being empty or not tells success from refusal.
    QCOMPARE(done.first().at(0).toString(), QString());
    if (name.isEmpty()) {
        QVERIFY(!done.first().at(1).toString().isEmpty());
        QVERIFY(namesIn(target).isEmpty());
        return;
    }
    QCOMPARE(done.first().at(1).toString(), QString());
    QVERIFY2(namesIn(target).contains(name), qPrintable(namesIn(target).join(QLatin1Char(' '))));
}

// Opened A, then B while A's first page is held back, then a send: the message goes to B, no
// message of A ever shows, and none shows twice.
void TestSessionSending::sendGoesToTheSessionItWasTypedIn()
{
    // These ids are fetched before the fault rule for the same path is set; otherwise this request
    // would use up the single delay meant for the model's page.
    QStringList idsOfA;
    for (const QVariant &message : get(QStringLiteral("/pda/101/message/user/102?order_id=-1&page_size=200&type=0"))
                                       .value(QStringLiteral("messages"))
                                       .toList())
        idsOfA << message.toMap().value(QStringLiteral("id")).toString();
    QVERIFY(!idsOfA.isEmpty());

    SessionModel model;
    QStringList inserted;
    // Listening to insertions catches a message of A that appears briefly and is removed again,
    // which a look at the final rows would miss. Date rows add an empty id, which matches no
    // message.
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row)
            inserted << model.rowAt(row).toMap().value(QStringLiteral("id")).toString();
    });
    fault(QStringLiteral("/pda/101/message/user/102"),
          {{QStringLiteral("method"), QStringLiteral("GET")}, {QStringLiteral("delay_ms"), 2000}, {QStringLiteral("times"), 1}});
    model.setSessionMap({{QStringLiteral("id"), QStringLiteral("102")}});
    model.loadMessages(QStringLiteral("102"), 0, false, false, 0);
    model.setSessionMap({{QStringLiteral("id"), QStringLiteral("103")}});
    model.loadMessages(QStringLiteral("103"), 0, false, false, 0);
    // B's page is read before the message is stored (the send waits in the server), so the
    // page lists the ten before it, and the send's reply adds it.
    fault(QStringLiteral("/pda/101/message/user/103"),
          {{QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("delay_ms"), 1000}, {QStringLiteral("times"), 1}});
    model.sendMessage(QStringLiteral("给王五的"), {}, {}, false, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    // Past the time A's page was held back.
    QTest::qWait(2500);

    QCOMPARE(storedNewest(QStringLiteral("103")).value(QStringLiteral("content")).toString(), QStringLiteral("给王五的"));
    QVERIFY(showsContent(model, QStringLiteral("给王五的")));
    for (const QString &id : inserted)
        QVERIFY2(!idsOfA.contains(id), qPrintable(id));
    // Ten messages from B's page and one from the send's reply make at least eleven ids, so a
    // count of ten or fewer would mean that one of the two answers was lost.
    const QStringList ids = idsOf(messageRows(model));
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    for (const QString &id : ids)
        QVERIFY(!idsOfA.contains(id));
    // B's first page came, the send did not take its place.
    QVERIFY(ids.size() > 10);
}

// A send refused after the user went on to another chat leaves that chat's rows alone; the
// user is still told.
void TestSessionSending::failedSendOfAnotherSessionShowsOnlyTheBox()
{
    SessionModel model;
    open(model, kPartner);
    fault(kPartnerPath, {{QStringLiteral("method"), QStringLiteral("POST")},
                         {QStringLiteral("delay_ms"), 1500},
                         {QStringLiteral("result"), 4003},
                         {QStringLiteral("message"), QStringLiteral("发送失败")},
                         {QStringLiteral("times"), 1}});
    QStringList boxes;
    DialogAutoAnswer::Scope answer([&boxes](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return 0;
    });
    // The refusal is held back for 1.5 seconds, so the switch to 102 happens while the send is
    // still running. That is the only way the failure can meet a different open chat.
    model.sendMessage(QStringLiteral("发给王五"), {}, {}, false, 3);
    model.setSessionMap({{QStringLiteral("id"), QStringLiteral("102")}});
    model.loadMessages(QStringLiteral("102"), 0, false, false, 0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, kWaitMs);
    QVERIFY(boxes.first().contains(QStringLiteral("发送失败")));
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    // Makes sure the other chat has loaded; the loop below would pass on an empty list without
    // having checked anything.
    QVERIFY(!messageRows(model).isEmpty());
    for (const QVariant &row : messageRows(model))
        QVERIFY(row.toMap().value(QStringLiteral("id")).toString() != QStringLiteral("-1"));
}

// A copy and an older page asked while a send runs go out once it has been answered, and the
// older page does come.
void TestSessionSending::copyAndOlderPageWaitForASend()
{
    SessionModel model;
    open(model, kPartner);
    // Precondition for the request further down: without a next page there would be no older page
    // to wait for.
    QVERIFY(model.hasNextPage());
    const int messagesBefore = messageRows(model).size();
    // Whether the sent message was on screen at each answer after the send.
    QList<bool> sentShown;
    const QString sent = QStringLiteral("先发这条");
    // Connected before the spy on the same signal, so the copy's entry has been recorded by the
    // time the spy counts it. The connections are made after open, which keeps the first page's
    // answer out of the list.
    auto record = [&] { sentShown << showsContent(model, sent); };
    connect(&model, &SessionModel::modelDidFinishLoad, this, record);
    connect(&model, &SessionModel::saveFileToCloudDiskReturn, this, record);
    QSignalSpy copied(&model, &SessionModel::saveFileToCloudDiskReturn);
    fault(kPartnerPath,
          {{QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("delay_ms"), 1500}, {QStringLiteral("times"), 1}});

    model.sendMessage(sent, {}, {}, false, 3);
    model.saveFileToCloudDisk(_sharedFile, 0, true, QStringLiteral("-1"));
    // The third argument set to true asks for the page before the oldest one shown, where open
    // passes false for the first page.
    model.loadMessages(kPartner, 0, true, false, 0);
    QTRY_COMPARE_WITH_TIMEOUT(copied.size(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    QCOMPARE(copied.first().at(1).toString(), QString());
    QVERIFY(sentShown.size() >= 3); // the send, the older page and the copy
    QVERIFY2(!sentShown.contains(false), "a request asked during the send was answered before it");
    // The sent message accounts for one extra row, so the older page has to add at least one more:
    // starting from 10 messages, 11 is not enough and 12 passes.
    QVERIFY(messageRows(model).size() > messagesBefore + 1);
}

// A newest-page reload asked while a send runs goes out once the send has been answered.
void TestSessionSending::reloadWaitsForASend()
{
    SessionModel model;
    open(model, kPartner);
    QList<bool> sentShown;
    const QString sent = QStringLiteral("重载之前");
    connect(&model, &SessionModel::modelDidFinishLoad, this, [&] { sentShown << showsContent(model, sent); });
    fault(kPartnerPath,
          {{QStringLiteral("method"), QStringLiteral("POST")}, {QStringLiteral("delay_ms"), 1500}, {QStringLiteral("times"), 1}});
    // Leaves the page request made by open out of the count, so the reload is the one GET expected
    // below.
    server().resetRequestCounts();

    model.sendMessage(sent, {}, {}, false, 3);
    model.reloadLatestMessages(kPartner, 0, false, 3, false);
    // Waits until the reload has actually gone out before waiting for idle, so a moment of
    // idleness between the send's answer and the reload cannot end the test early.
    QTRY_COMPARE_WITH_TIMEOUT(server().requestCount(kPageGet), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    // One entry stands for the send's answer and one for the reload. A false in either place would
    // mean an answer arrived before the sent message was on screen.
    QCOMPARE(sentShown, (QList<bool>{true, true}));
    QCOMPARE(queryValue(server().requestQueries(kPageGet).value(0), QStringLiteral("page_size")), QStringLiteral("3"));
    const QStringList ids = idsOf(messageRows(model));
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

void TestSessionSending::sendOnlyModel_data()
{
    QTest::addColumn<bool>("isDiscussion");
    QTest::newRow("one-to-one") << false;
    QTest::newRow("discussion") << true;
}

// A model that only sends (an upload finished while another chat is open) posts into its own
// session, asks for no page, and holds only what its send's reply listed.
void TestSessionSending::sendOnlyModel()
{
    QFETCH(bool, isDiscussion);
    // The two rows differ in history as well: the one-to-one chat already holds more than ten
    // messages, while the discussion is new and empty.
    const QString session = isDiscussion ? addDiscussion() : kPartner;
    QVERIFY(!session.isEmpty());
    const QString post = isDiscussion ? QStringLiteral("POST /pda/{uid}/discussion/{id}") : kUserPost;
    const QString content = QStringLiteral("上传完成 %1").arg(QTest::currentDataTag());
    server().resetRequestCounts();

    SessionModel model;
    // Used in place of setSessionMap and loadMessages. It sets the target session without
    // requesting anything, hence the immediate checks for an idle and empty model.
    model.setSendingSession(session, 0, isDiscussion);
    QVERIFY(!model.isBusy());
    QCOMPARE(model.isDiscussion(), isDiscussion);
    QCOMPARE(model.rowCount(), 0);
    model.sendMessage(content, {}, {}, isDiscussion, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    QCOMPARE(server().requestCount(post), 1);
    // With no message shown there is nothing to continue from, so the send falls back to -1 and
    // its reply lists the newest messages.
    QCOMPARE(queryValue(server().requestQueries(post).value(0), QStringLiteral("order_id")), QStringLiteral("-1"));
    // Both page counts are read before storedNewest and storedNewestIds are called, because those
    // helpers send GET requests of the same kinds.
    QCOMPARE(server().requestCount(kPageGet), 0);
    QCOMPARE(server().requestCount(QStringLiteral("GET /pda/{uid}/discussion/{id}")), 0);
    QCOMPARE(storedNewest(session, isDiscussion).value(QStringLiteral("content")).toString(), content);
    QStringList shown = idsOf(messageRows(model));
    shown.sort();
    // Ten is the page size of a send. The one-to-one chat therefore shows its ten newest messages,
    // and the new discussion just the one sent here.
    QCOMPARE(shown, storedNewestIds(session, isDiscussion, 10));
    QVERIFY(showsContent(model, content));
}

QTEST_MAIN(TestSessionSending)
#include "tst_sessionsending.moc"
