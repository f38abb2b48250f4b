// A chat's history on the devserver: the pages and searches of a conversation the test writes
// with fixed times (two messages of the same second among them), who may read them, the
// chat's latest items with both forms of permission codes, a download of one of them, copies
// of every kind into the own disk, and the demo's history chat.
#include "DemoAccounts.h"
#include "DevServerProcess.h"

#include <QRegularExpression>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// The reader of the test's chats and his partner: colleagues no demo step writes to.
const char *const kReader = "colleague11";
// These ids also stand as bare numbers in the request paths and member lists below, so moving the
// tests to other accounts means changing those places too.
const QString kReaderId = QStringLiteral("111");
const char *const kPartner = "colleague12";
const QString kPartnerId = QStringLiteral("112");
const char *const kStranger = "colleague13";
const QString kStrangerId = QStringLiteral("113");

// More than the ten messages of a default page, so that the newest page is a real cut. The paging
// rows name u24 as the newest message and u0 as the oldest, so another count means new
// expectations there.
const int kUserMessages = 25;
// The discussion reuses the texts and times of m0 to m5, so d0 and d5 are its keyword hits.
const int kDiscussionMessages = 6;
// "a b中" as the client sends it.
const QString kKeyword = QStringLiteral("a%20b%E4%B8%AD");

// Gives message k its fixed time: timeOf(7) is "2026-01-01 10:07:00", timeOf(9) is "2026-01-01
// 10:08:00" and timeOf(12) is "2026-01-02 10:12:00". The number doubles as the minute, so k has to
// stay below 60.
QString timeOf(int k)
{
    // m0 .. m11 on the first day, the rest on the second; m9 in the same second as m8.
    const int minute = k == 9 ? 8 : k;
    return QStringLiteral("2026-01-%1 10:%2:00").arg(k < 12 ? 1 : 2, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

// Gives message k a text that sorts it into a search group and ends in "#k". That ending has to
// stay last and unique within a chat, because readerRows() reads the number back to tell which row
// is which message.
QString contentOf(int k)
{
    // Hits for kKeyword are 0, 5, 10, 15 and 20. Since even numbers come from the reader, 0, 10
    // and 20 are his and 5 and 15 the partner's, which lets a row combine keyword and sender.
    if (k % 5 == 0)
        return QStringLiteral("note a b中 #%1").arg(k);
    // The capital letter is the point: a search for "budget" has to find 7 and 4 but not this one.
    if (k == 3)
        return QStringLiteral("Budget #3");
    if (k == 4 || k == 7)
        return QStringLiteral("budget #%1").arg(k);
    return QStringLiteral("msg #%1").arg(k);
}

// Keeps the order of the reply, so that comparing two lists checks the sorting as well as the
// choice of messages. An entry without an id becomes an empty string and makes the comparison
// fail.
QStringList idsOf(const QVariantList &messages)
{
    QStringList ids;
    for (const QVariant &message : messages)
        ids.append(message.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

} // namespace

// One server process serves all the tests, and what a test writes stays there for the ones after
// it. The two row maps are filled once at the start and then serve as the key between the short
// names in the tables and the ids in the replies.
class TestDevServerHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // QtTest runs the slots in the order they are declared, and the order matters here. pages()
    // counts on u24 being the newest message of the chat, and attachments() on an exact list of
    // items in it, while attachments() and copyTypes() both add messages to that same chat. Moving
    // either of them up breaks the expectations of the others.
    void pages_data();
    void pages();
    void access_data();
    void access();
    void readsMarkNothing();
    void attachments();
    void copyTypes_data();
    void copyTypes();
    void demoHistory();

private:
    DevHttpReply call(const QString &path, const char *user, const QByteArray &verb = "GET",
                      const QVariantMap &body = {});
    QString addFile(const QString &folderId, const QString &name);
    QString addFolder(const QString &parentId, const QString &name);
    QString diskTop(const char *user);
    // The reader's row ids of a conversation by their text's "#k" (the landed page, oldest last).
    QMap<int, QString> readerRows(const QString &chatPath);
    // "u3 u2 d0" -> the ids of those rows; "" -> none.
    QStringList ids(const QString &names) const;

    DevServerProcess _server;
    QString _discussionId;
    // Message number to row id, as the reader sees it. Messages that later tests write are not in
    // here, so the names u0 to u24 and d0 to d5 are the ones that can be used.
    QMap<int, QString> _userRows, _discussionRows;
};

// Starts the server and writes both conversations before any test runs. When a check fails here,
// QtTest runs none of the test functions, so they can rely on complete maps and a valid discussion
// id.
void TestDevServerHistory::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    // Written in rising order, which puts m8 before m9. They share a second, and the paging rows
    // expect m9 to count as the newer one all the same.
    for (int k = 0; k < kUserMessages; ++k) {
        // Even numbers go from the reader to the partner, odd ones the other way. A search for
        // sender 112 therefore expects u23 u21 u19 u17 as its first four.
        const bool fromReader = k % 2 == 0;
        const QVariantMap sent = _server.admin(QStringLiteral("chat_message"),
                                               {{"from_user_id", fromReader ? kReaderId : kPartnerId},
                                                {"user_id", fromReader ? kPartnerId : kReaderId},
                                                {"content", contentOf(k)},
                                                {"create_time", timeOf(k)}});
        QVERIFY(!sent.value(QStringLiteral("id")).toString().isEmpty());
    }
    // The reader is the owner and 112 the one listed member. The stranger 113 is left out on
    // purpose, as access() expects him to be refused.
    _discussionId = _server.admin(QStringLiteral("discussion"), {{"company_id", 1}, {"name", "历史测试组"},
                                                                 {"owner_id", kReaderId}, {"members", QVariantList{112}}})
                        .value(QStringLiteral("id"))
                        .toString();
    QVERIFY(!_discussionId.isEmpty());
    for (int k = 0; k < kDiscussionMessages; ++k) {
        QVERIFY(!_server.admin(QStringLiteral("chat_message"),
                               {{"from_user_id", k % 2 ? kPartnerId : kReaderId}, {"discussion_id", _discussionId},
                                {"content", contentOf(k)}, {"create_time", timeOf(k)}})
                     .value(QStringLiteral("id"))
                     .toString()
                     .isEmpty());
    }
    // The ids are read back through the reader's own requests instead of being taken from the
    // admin replies, which are checked just for being there. This has to wait until all messages
    // are written.
    _userRows = readerRows(QStringLiteral("/pda/111/message/user/112"));
    _discussionRows = readerRows(QStringLiteral("/pda/111/discussion/") + _discussionId);
    // The sizes match only if each message came back with its own number: two texts with the same
    // number, or one without any, would share a key and leave the map short.
    QCOMPARE(_userRows.size(), kUserMessages);
    QCOMPARE(_discussionRows.size(), kDiscussionMessages);
}

// QtTest calls this after each test function and after each data row, so the log is printed next
// to the row that failed.
void TestDevServerHistory::cleanup()
{
    _server.printLogTailIfTestFailed();
}

// Sends a request signed as the given user in the main company. An empty body means no body and no
// content type at all, also for verbs other than GET; otherwise the map goes out as compact JSON.
DevHttpReply TestDevServerHistory::call(const QString &path, const char *user, const QByteArray &verb,
                                        const QVariantMap &body)
{
    QNetworkRequest request = _server.signedRequest(path, QString::fromLatin1(user), QString::fromLatin1(Password),
                                                    QString::fromLatin1(MainCompanyId));
    if (body.isEmpty())
        return _server.send(request, verb);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return _server.send(request, verb, QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
}

// The file's content is its own name, which gives it a known size: the UTF-8 length of the name.
// attachments() relies on this when it checks the size. An empty return value means that the reply
// had no file id.
QString TestDevServerHistory::addFile(const QString &folderId, const QString &name)
{
    return _server.admin(QStringLiteral("file"), {{"folder_id", folderId}, {"name", name}, {"content", name}})
        .value(QStringLiteral("file_id"))
        .toString();
}

QString TestDevServerHistory::addFolder(const QString &parentId, const QString &name)
{
    return _server.addFolder(parentId, name);
}

// Asks for the user's own info and takes the top folder of his disk from the first entry. With an
// empty list, value(0) yields an empty variant and the result is an empty string, not a crash.
QString TestDevServerHistory::diskTop(const char *user)
{
    const QVariantList users = call(QStringLiteral("/pda/userinfo"), user).json().value(QStringLiteral("users")).toList();
    return users.value(0).toMap().value(QStringLiteral("sync_disk_id")).toString();
}

// Reads a chat as the reader and files each row id under the number at the end of its text. The
// page size of 200 is well above the 25 messages of the larger chat, so one request brings them
// all.
QMap<int, QString> TestDevServerHistory::readerRows(const QString &chatPath)
{
    QMap<int, QString> rows;
    const QVariantList messages = call(chatPath + QStringLiteral("?order_id=-1&page_size=200&type=0&date=0"), kReader)
                                      .json()
                                      .value(QStringLiteral("messages"))
                                      .toList();
    // The anchor at the end takes just the closing number, so "note a b中 #15" gives 15. A text
    // without one gives an empty capture, which toInt() turns into 0, the key of m0.
    static const QRegularExpression number(QStringLiteral("#(\\d+)$"));
    for (const QVariant &message : messages) {
        const QVariantMap map = message.toMap();
        rows.insert(number.match(map.value(QStringLiteral("content")).toString()).captured(1).toInt(),
                    map.value(QStringLiteral("id")).toString());
    }
    return rows;
}

// Translates the short names of the tables: "u3 d0" becomes the row id of m3 in the chat with the
// partner, then that of m0 in the discussion. The order of the names is kept.
QStringList TestDevServerHistory::ids(const QString &names) const
{
    QStringList found;
    for (const QString &name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QMap<int, QString> &rows = name.startsWith(QLatin1Char('u')) ? _userRows : _discussionRows;
        // An unknown name becomes "?u30" or the like, which shows up readably in the failed
        // comparison instead of as an empty string.
        found.append(rows.value(name.mid(1).toInt(), QStringLiteral("?") + name));
    }
    return found;
}

// The rows fix the paging rules: a page is listed newest first whichever way it was reached, and
// "last_id" names the oldest message of the whole filtered set, not of the page. So "newest" shows
// u24 to u21 and still has u0 as its last id.
void TestDevServerHistory::pages_data()
{
    QTest::addColumn<bool>("discussion");
    QTest::addColumn<QString>("query");    // {u5}, {d2}: that message's id for the reader
    QTest::addColumn<QString>("expected"); // the page's messages, newest first
    QTest::addColumn<QString>("lastId");   // "" when the reply has no "last_id"

    const QString k = kKeyword;
    QTest::newRow("newest") << false << "order_id=-1&page_size=4&type=0&date=0" << "u24 u23 u22 u21" << "u0";
    QTest::newRow("newest, default size") << false << "order_id=-1&type=0&date=0"
                                          << "u24 u23 u22 u21 u20 u19 u18 u17 u16 u15" << "u0";
    QTest::newRow("discussion without order id") << true << "keyword=&sender_id=-1&date=0&type=0&page_size=4"
                                                 << "d5 d4 d3 d2" << "d0";
    // The given message itself is not part of the page. u8 has to appear although it shares its
    // second with u9, which a comparison by time alone would miss.
    QTest::newRow("go 1: older, across the same second") << false << "go=1&order_id={u9}&page_size=4&keyword=&sender_id=-1"
                                                         << "u8 u7 u6 u5" << "u0";
    // The page holds the four messages next to u8, not the four newest of the chat, and is still
    // listed newest first. u9 must not get lost in the shared second.
    QTest::newRow("go 2: newer, across the same second") << false << "go=2&order_id={u8}&page_size=4&keyword=&sender_id=-1"
                                                         << "u12 u11 u10 u9" << "u0";
    // Two newer messages are left, so the page is shorter than its size of four.
    QTest::newRow("go 2 at the end") << false << "go=2&order_id={u22}&page_size=4" << "u24 u23" << "u0";
    // Unlike go 1 and go 2, this page includes the message named in order_id.
    QTest::newRow("go 4: the oldest page") << false << "go=4&order_id={u0}&page_size=4&keyword=&sender_id=-1"
                                           << "u3 u2 u1 u0" << "u0";
    QTest::newRow("go 1 in a discussion") << true << "go=1&order_id={d3}&page_size=10&type=0&date=0" << "d2 d1 d0" << "d0";
    // "before" counts the older messages and "after" the newer ones, with the named one in
    // between: 2 + 1 + 3 makes six rows, u8 to u13.
    QTest::newRow("around a message") << false << "order_id={u10}&before=2&after=3&type=0&date=0"
                                      << "u13 u12 u11 u10 u9 u8" << "u0";
    // u10 is a "note" text from the reader, so it fits neither the keyword nor the sender and
    // would be missing if they applied. The last id is unfiltered too: with the filters it would
    // be u1.
    QTest::newRow("around a message ignores the search") << false
                                                         << "order_id={u10}&before=1&after=1&keyword=msg&sender_id=112"
                                                         << "u11 u10 u9" << "u0";
    QTest::newRow("around the newest") << false << "order_id={u24}&before=5&after=5" << "u24 u23 u22 u21 u20 u19" << "u0";
    QTest::newRow("keyword, encoded") << false << "keyword=" + k + "&sender_id=-1&date=&order_id=&type=0&page_size=4"
                                      << "u20 u15 u10 u5" << "u0";
    // u3 reads "Budget" and stays out. The last id is u4 and not u0, since it follows the filter.
    QTest::newRow("keyword, letter case counts") << false << "keyword=budget&sender_id=-1&date=&order_id=&page_size=10"
                                                 << "u7 u4" << "u4";
    // An empty set has no "last_id" at all. This differs from the last row of the table, where the
    // day alone leaves the page empty.
    QTest::newRow("keyword, no hit") << false << "keyword=nowhere&sender_id=-1&date=&order_id=" << "" << "";
    QTest::newRow("sender") << false << "keyword=&sender_id=112&date=&order_id=&page_size=4" << "u23 u21 u19 u17" << "u1";
    QTest::newRow("keyword and sender") << false << "keyword=" + k + "&sender_id=111&date=&order_id=" << "u20 u10 u0"
                                        << "u0";
    QTest::newRow("keyword, older page stays in the set")
        << false << "go=1&order_id={u15}&page_size=2&type=0&date=0&keyword=" + k + "&sender_id=-1" << "u10 u5" << "u0";
    // The two hits next after u5 are u10 and u15. u20 is a hit as well but lies beyond the page of
    // two.
    QTest::newRow("keyword, newer page stays in the set")
        << false << "go=2&order_id={u5}&page_size=2&type=0&date=0&keyword=" + k + "&sender_id=-1" << "u15 u10" << "u0";
    QTest::newRow("keyword, oldest page") << false << "go=4&order_id={u0}&page_size=2&keyword=" + k << "u5 u0" << "u0";
    QTest::newRow("sender, older page stays in the set")
        << false << "go=1&order_id={u9}&page_size=3&keyword=&sender_id=112" << "u7 u5 u3" << "u1";
    QTest::newRow("keyword in a discussion") << true << "keyword=" + k + "&sender_id=-1&date=&order_id=" << "d5 d0" << "d0";
    // The page starts at the first message of the day and goes forward: u12, u13 and u14, listed
    // newest first. The date picks where the page starts but does not narrow the set, so the last
    // id is still u0 from the day before.
    QTest::newRow("from a day on") << false << "keyword=&sender_id=-1&date=2026-01-02&order_id=0&type=0&page_size=3"
                                   << "u14 u13 u12" << "u0";
    QTest::newRow("from a day on, keyword") << false << "keyword=" + k + "&sender_id=-1&date=2026-01-02&order_id=0"
                                            << "u20 u15" << "u0";
    QTest::newRow("from a day without messages") << false << "keyword=&sender_id=-1&date=2026-02-01&order_id=0" << ""
                                                 << "u0";
}

void TestDevServerHistory::pages()
{
    QFETCH(bool, discussion);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QFETCH(QString, lastId);

    // Each round replaces one placeholder wherever it occurs and then searches again from the
    // start. It ends even for an unknown name, because the "?u30" put in its place has no braces.
    static const QRegularExpression placeholder(QStringLiteral("\\{([ud]\\d+)\\}"));
    for (QRegularExpressionMatch m = placeholder.match(query); m.hasMatch(); m = placeholder.match(query))
        query.replace(m.captured(0), ids(m.captured(1)).value(0));
    const QString chat = discussion ? QStringLiteral("/pda/111/discussion/%1/search").arg(_discussionId)
                                    : QStringLiteral("/pda/111/message/user/112/search");
    // The query is appended with + and not put in with arg(), which would take the "%20" of the
    // encoded keyword for a placeholder.
    const QVariantMap reply = call(chat + QLatin1Char('?') + query, kReader).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    QCOMPARE(idsOf(reply.value(QStringLiteral("messages")).toList()), ids(expected));
    // Presence is checked apart from the value: a missing key and an empty text both read as an
    // empty string, so the next comparison alone could not tell them apart.
    QCOMPARE(reply.contains(QStringLiteral("last_id")), !lastId.isEmpty());
    QCOMPARE(reply.value(QStringLiteral("last_id")).toString(), ids(lastId).value(0));
}

// The first five cases run twice, once for the search and once for the item list, so both have to
// refuse with the same codes: 4003 for a user outside the discussion, 4004 for a chat partner or
// discussion that is not found, 4000 for a chat with oneself.
void TestDevServerHistory::access_data()
{
    QTest::addColumn<QString>("path"); // {d}: the test's discussion
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<int>("result");

    const QString search = QStringLiteral("/search?order_id=-1&page_size=10&type=0&date=0");
    const QString items = QStringLiteral("/attachment?type=0&page_size=20");
    for (const QString &tail : {search, items}) {
        const QString kind = tail == search ? QStringLiteral("search") : QStringLiteral("items");
        QTest::addRow("%s: member", qPrintable(kind)) << "/pda/111/discussion/{d}" + tail << QByteArray(kReader) << 200;
        // The path carries the stranger's own id, so that the refusal comes from the membership
        // and not from a mismatch between path and signature.
        QTest::addRow("%s: no member", qPrintable(kind)) << "/pda/113/discussion/{d}" + tail << QByteArray(kStranger) << 4003;
        QTest::addRow("%s: no such discussion", qPrintable(kind)) << "/pda/111/discussion/99999" + tail
                                                                   << QByteArray(kReader) << 4004;
        QTest::addRow("%s: with oneself", qPrintable(kind)) << "/pda/111/message/user/111" + tail << QByteArray(kReader)
                                                             << 4000;
        QTest::addRow("%s: another company", qPrintable(kind)) << "/pda/111/message/user/201" + tail
                                                                << QByteArray(kReader) << 4004;
    }
    // Malformed values are refused instead of being ignored: a thirteenth month here, and below a
    // go value other than the 1, 2 and 4 that pages() uses.
    QTest::newRow("search: no such day") << "/pda/111/message/user/112/search?keyword=&date=2026-13-01&order_id=0"
                                         << QByteArray(kReader) << 4000;
    QTest::newRow("search: unknown go") << "/pda/111/message/user/112/search?go=3&order_id=5" << QByteArray(kReader) << 4000;
}

void TestDevServerHistory::access()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, user);
    QFETCH(int, result);
    path.replace(QStringLiteral("{d}"), _discussionId);
    QCOMPARE(call(path, user.constData()).result(), result);
}

// Paging through a history or listing its items is no reading of the chat's box.
void TestDevServerHistory::readsMarkNothing()
{
    // The message comes from the stranger, whose chat with the reader no other test writes to, so
    // the unread count can be compared with exactly 1.
    QVERIFY(!_server.admin(QStringLiteral("chat_message"), {{"from_user_id", kStrangerId}, {"user_id", kReaderId},
                                                            {"content", "未读"}})
                 .value(QStringLiteral("id"))
                 .toString()
                 .isEmpty());
    // Finds the box by the sender of the message it shows and returns its unread count. No such
    // box counts as 0.
    const auto unreadFromStranger = [this] {
        const QVariantList boxes =
            call(QStringLiteral("/pda/111/msgbox/info_list?type=4&tweet_id="), kReader).json().value(QStringLiteral("info_list")).toList();
        for (const QVariant &box : boxes) {
            const QVariantMap map = box.toMap();
            if (map.value(QStringLiteral("message")).toMap().value(QStringLiteral("from_user_id")).toString() == kStrangerId)
                return map.value(QStringLiteral("new_count")).toInt();
        }
        return 0;
    };
    // This first check shows that the count is visible at all. Without it, the check after the two
    // reads could not tell an untouched count from one that was never there.
    QCOMPARE(unreadFromStranger(), 1);
    QCOMPARE(call(QStringLiteral("/pda/111/message/user/113/search?order_id=-1&page_size=10&type=0&date=0"), kReader).result(), 200);
    QCOMPARE(call(QStringLiteral("/pda/111/message/user/113/attachment?type=0&page_size=20"), kReader).result(), 200);
    QCOMPARE(unreadFromStranger(), 1);
}

// The latest items of a chat: newest message first, each message's items in order, gone
// ones left out; the keys of each list, both forms of codes, and one of them downloaded.
void TestDevServerHistory::attachments()
{
    const QString partnerTop = diskTop(kPartner);
    const QString readerTop = diskTop(kReader);
    const QString sheet = addFile(partnerTop, QStringLiteral("表,一.xlsx"));
    const QString folder = addFolder(partnerTop, QStringLiteral("近期资料"));
    const QString gone = addFile(partnerTop, QStringLiteral("删掉.txt"));
    const QString own = addFile(readerTop, QStringLiteral("我的.txt"));
    // The circle lists just the partner as a member, yet its file is expected in the reader's list
    // below, because it was sent to him in the chat.
    const QVariantMap circle = _server.admin(QStringLiteral("circle"), {{"name", "近期圈"}, {"members", QVariantList{112}}});
    const QString circleFile = addFile(circle.value(QStringLiteral("folder_id")).toString(), QStringLiteral("圈里的.md"));
    QVERIFY(!sheet.isEmpty() && !folder.isEmpty() && !gone.isEmpty() && !own.isEmpty() && !circleFile.isEmpty());
    // Returns a bool because QVERIFY leaves the enclosing function with a plain return, which a
    // lambda with a result cannot do. The callers do the check.
    const auto post = [&](const QVariantMap &items, const QString &from, const QString &to, const QString &time) {
        QVariantMap body = items;
        body.insert(QStringLiteral("from_user_id"), from);
        body.insert(QStringLiteral("user_id"), to);
        body.insert(QStringLiteral("content"), QStringLiteral("附件"));
        body.insert(QStringLiteral("create_time"), time);
        return !_server.admin(QStringLiteral("chat_message"), body).value(QStringLiteral("id")).toString().isEmpty();
    };
    // The three messages are an hour apart, which fixes the order of the list: the circle's file
    // from 11:00, then the items of 10:00, then the reader's own file from 09:00.
    QVERIFY(post({{"file_ids", QVariantList{own}}}, kReaderId, kPartnerId, QStringLiteral("2026-01-03 09:00:00")));
    QVERIFY(post({{"file_ids", QVariantList{sheet, gone}}, {"folder_ids", QVariantList{folder}}}, kPartnerId, kReaderId,
                 QStringLiteral("2026-01-03 10:00:00")));
    QVERIFY(post({{"group_file_ids", QVariantList{circleFile}}}, kPartnerId, kReaderId, QStringLiteral("2026-01-03 11:00:00")));
    // Deleted after it was sent, so that the message still refers to an item that no longer
    // exists. Deleting it first would test something else.
    QCOMPARE(call(QStringLiteral("/pda/112/file/%1?revision=").arg(gone), kPartner, "DELETE").result(), 200);
    // Narrows the codes of this one item for the reader. "updated" has to be exactly 1, and the
    // order of the three codes is the one checked further down.
    QCOMPARE(_server.admin(QStringLiteral("chat_permission"),
                           {{"user_id", kReaderId}, {"item_id", sheet},
                            {"permission_arr", QStringList{"file_download", "file_dump", "file_edit"}}})
                 .value(QStringLiteral("updated"))
                 .toInt(),
             1);

    const QVariantMap reply = call(QStringLiteral("/pda/111/message/user/112/attachment?type=0&page_size=20"), kReader).json();
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
    const QVariantList boxes = reply.value(QStringLiteral("boxes")).toList();
    // Four of the five items remain, and within the 10:00 message the file stands before the
    // folder. The extra parentheses keep the preprocessor from splitting the macro's arguments at
    // the commas inside the braces.
    QCOMPARE(idsOf(boxes), (QStringList{circleFile, sheet, folder, own}));

    const QVariantMap group = boxes.at(0).toMap();
    QCOMPARE(group.value(QStringLiteral("is_from_group")).toBool(), true);
    const QVariantMap file = boxes.at(1).toMap();
    // The extension is split off into "ext_type", while the comma inside the name has to come
    // through unchanged.
    QCOMPARE(file.value(QStringLiteral("name")).toString(), QStringLiteral("表,一"));
    QCOMPARE(file.value(QStringLiteral("ext_type")).toString(), QStringLiteral("xlsx"));
    // 12 bytes: three for each of the two Chinese characters, one for the comma and five for
    // ".xlsx". Counting characters would give 8.
    QCOMPARE(file.value(QStringLiteral("size")).toLongLong(), qint64(QByteArray("表,一.xlsx").size()));
    // This is the time of the message that carried the item.
    QCOMPARE(file.value(QStringLiteral("update_timestamp")).toString(), QStringLiteral("2026-01-03 10:00:00"));
    QCOMPARE(file.value(QStringLiteral("is_from_group")).toBool(), false);
    QCOMPARE(file.value(QStringLiteral("user_id")).toString(), kPartnerId);
    QCOMPARE(file.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")).toString(), kPartnerId);
    QVERIFY(!file.value(QStringLiteral("user")).toMap().value(QStringLiteral("name")).toString().isEmpty());
    // Code texts and {"code"} maps, alternately.
    const QVariantList codes = file.value(QStringLiteral("permission_arr")).toList();
    QCOMPARE(codes.size(), 3);
    QCOMPARE(codes.at(0).toString(), QStringLiteral("file_download"));
    QCOMPARE(codes.at(1).toMap().value(QStringLiteral("code")).toString(), QStringLiteral("file_dump"));
    QCOMPARE(codes.at(2).toString(), QStringLiteral("file_edit"));
    const QVariantMap folderEntry = boxes.at(2).toMap();
    // A folder is told from a file by the missing key, not by an empty extension.
    QVERIFY(!folderEntry.contains(QStringLiteral("ext_type")));
    QCOMPARE(folderEntry.value(QStringLiteral("size")).toLongLong(), qint64(0));
    QCOMPARE(folderEntry.value(QStringLiteral("name")).toString(), QStringLiteral("近期资料"));
    // "user_id" names the sender of the message, so the reader's own file carries his id while the
    // partner's items carry 112.
    QCOMPARE(boxes.at(3).toMap().value(QStringLiteral("user_id")).toString(), kReaderId);

    // The page size counts items and not messages: the cut falls inside the 10:00 message, after
    // its file and before its folder.
    QCOMPARE(idsOf(call(QStringLiteral("/pda/111/message/user/112/attachment?type=0&page_size=2"), kReader)
                       .json()
                       .value(QStringLiteral("boxes"))
                       .toList()),
             (QStringList{circleFile, sheet}));

    // The chat's item reaches its reader, and nobody else, through the download question.
    const QString question = QStringLiteral("/fcommon/%1/get_download_info?type=1&is_finished=0&file_version=0").arg(sheet);
    QCOMPARE(call(QStringLiteral("/pda/111") + question, kReader).result(), 200);
    QVERIFY(call(QStringLiteral("/pda/113") + question, kStranger).result() != 200);

    // A discussion's list: "messages", no "user_id".
    QVERIFY(!_server.admin(QStringLiteral("chat_message"), {{"from_user_id", kPartnerId}, {"discussion_id", _discussionId},
                                                            {"content", "附件"}, {"folder_ids", QVariantList{folder}}})
                 .value(QStringLiteral("id"))
                 .toString()
                 .isEmpty());
    const QVariantMap inDiscussion =
        call(QStringLiteral("/pda/111/discussion/%1/attachment?type=0&page_size=20").arg(_discussionId), kReader).json();
    QVERIFY(!inDiscussion.contains(QStringLiteral("boxes")));
    const QVariantList messages = inDiscussion.value(QStringLiteral("messages")).toList();
    QCOMPARE(idsOf(messages), QStringList{folder});
    QVERIFY(!messages.at(0).toMap().contains(QStringLiteral("user_id")));
    QCOMPARE(messages.at(0).toMap().value(QStringLiteral("user")).toMap().value(QStringLiteral("id")).toString(), kPartnerId);
}

// The share and circle rows differ in the type sent with the copy request; the item comes from the
// partner's disk in all four.
void TestDevServerHistory::copyTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("share_file") << "share_file" << false;
    QTest::newRow("circle_file") << "circle_file" << false;
    QTest::newRow("share_folder") << "share_folder" << true;
    QTest::newRow("circle_folder") << "circle_folder" << true;
}

// Every kind of copy a history or recent-items "转存" asks for lands in the chosen folder.
void TestDevServerHistory::copyTypes()
{
    QFETCH(QString, type);
    QFETCH(bool, isFolder);
    // The type in the name keeps the rows apart, since all four write to the same two disks.
    const QString name = QStringLiteral("转存 %1").arg(type);
    const QString item = isFolder ? addFolder(diskTop(kPartner), name) : addFile(diskTop(kPartner), name + QStringLiteral(".txt"));
    QVERIFY(!item.isEmpty());
    QVERIFY(!_server.admin(QStringLiteral("chat_message"), {{"from_user_id", kPartnerId}, {"user_id", kReaderId},
                                                            {"content", name},
                                                            {isFolder ? "folder_ids" : "file_ids", QVariantList{item}}})
                 .value(QStringLiteral("id"))
                 .toString()
                 .isEmpty());
    // Each row copies into a new folder of its own, so the listing has to hold exactly one entry,
    // and that entry can only be the copy.
    const QString target = addFolder(diskTop(kReader), QStringLiteral("收 %1").arg(type));
    const QVariantMap copied = call(QStringLiteral("/pda/111/fcommon/%1/copy?revision=").arg(item), kReader, "POST",
                                    {{"type", type}, {"to_parent_folder_id", target}})
                                   .json();
    QCOMPARE(copied.value(QStringLiteral("result")).toInt(), 200);

    const QVariantMap listing =
        call(QStringLiteral("/pda/111/my_disk/%1?get_sync_type=2").arg(target), kReader).json().value(QStringLiteral("my_disk")).toMap();
    const QVariantList entries = listing.value(isFolder ? QStringLiteral("folders") : QStringLiteral("files")).toList();
    QCOMPARE(entries.size(), 1);
    // The listing gives a file's name without its extension: "转存 share_file.txt" was sent and "转存
    // share_file" is expected. A folder keeps its name as it is.
    QCOMPARE(entries.at(0).toMap().value(QStringLiteral("name")).toString(), name);
}

// The demo's history chat as demo reads it: a keyword search for 预算 has two pages, the
// message of three items shows its deleted one, and the narrowed codes are his.
void TestDevServerHistory::demoHistory()
{
    const QString search = QStringLiteral("/pda/101/message/user/103/search?keyword=%1&sender_id=-1&date=&order_id=&type=0&page_size=10")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("预算"))));
    const QVariantMap first = call(search, DemoUser).json();
    const QVariantList hits = first.value(QStringLiteral("messages")).toList();
    QCOMPARE(hits.size(), 10);
    // Pages are listed newest first, so the last hit is the oldest one shown and the point from
    // which go=1 continues.
    const QString tail = hits.last().toMap().value(QStringLiteral("id")).toString();
    // Both values go in with a single arg() call. The encoded keyword contains "%84" and "%97",
    // which a further chained arg() would take for placeholders.
    const QVariantList older =
        call(QStringLiteral("/pda/101/message/user/103/search?go=1&order_id=%1&page_size=10&type=0&date=0&keyword=%2&sender_id=-1")
                 .arg(tail, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("预算")))),
             DemoUser)
            .json()
            .value(QStringLiteral("messages"))
            .toList();
    QVERIFY(older.size() >= 3);
    // The second page has to reach the end of the set: its oldest hit is the one the first reply
    // named as "last_id". With ten hits before it and at least three here, the demo needs 13 to 20
    // matching messages.
    QCOMPARE(older.last().toMap().value(QStringLiteral("id")).toString(), first.value(QStringLiteral("last_id")).toString());
    for (const QVariant &hit : hits + older)
        QVERIFY(hit.toMap().value(QStringLiteral("content")).toString().contains(QStringLiteral("预算")));

    const QVariantList all = call(QStringLiteral("/pda/101/message/user/103/search?keyword=&sender_id=-1&date=&order_id=&page_size=200"),
                                  DemoUser)
                                 .json()
                                 .value(QStringLiteral("messages"))
                                 .toList();
    // Keyed by text and by item name. A repeated key keeps the entry inserted last, which is the
    // one from the older message, so the texts and names looked up below should be unique in the
    // demo chat.
    QMap<QString, QVariantMap> byContent;
    QMap<QString, QVariantMap> items;
    for (const QVariant &message : all) {
        const QVariantMap map = message.toMap();
        byContent.insert(map.value(QStringLiteral("content")).toString(), map);
        for (const QVariant &item : map.value(QStringLiteral("attachment")).toList())
            items.insert(item.toMap().value(QStringLiteral("name")).toString(), item.toMap());
    }
    // Texts with slashes, double spaces, a line break, markup and links have to come back
    // character for character, since the whole text is the key.
    for (const char *text : {"早/微笑/微笑", "abc/饭def", "两个  空格  之间", "第一行\n第二行", "<b>这不是粗体</b> & <i>斜体</i>",
                             "file:///etc/passwd 不是链接", "文档在 https://example.com/doc?a=1&b=2 里", "/再见"})
        QVERIFY2(byContent.contains(QString::fromUtf8(text)), text);
    QCOMPARE(byContent.value(QStringLiteral("/再见")).value(QStringLiteral("from_user_id")).toString(),
             QString::fromLatin1(MultiUserIdMain));
    // In the history a deleted item keeps its place and is marked by the id "-1", so the message
    // still counts three. The list of recent items drops it instead, as checked at the end.
    const QVariantList three = byContent.value(QStringLiteral("第13条：季度的资料都在这里")).value(QStringLiteral("attachment")).toList();
    QCOMPARE(three.size(), 3);
    QCOMPARE(three.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("季度预算"));
    QCOMPARE(three.at(1).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("folder"));
    QCOMPARE(three.at(2).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("-1"));
    QVERIFY(items.contains(QStringLiteral("预算,第二版")));
    // Reads just the map form of the codes. A plain text entry would come out as an empty string
    // and fail the exact comparisons that follow.
    const auto codes = [&](const QString &name) {
        QStringList found;
        for (const QVariant &code : items.value(name).value(QStringLiteral("permission_arr")).toList())
            found.append(code.toMap().value(QStringLiteral("code")).toString());
        return found;
    };
    QCOMPARE(codes(QStringLiteral("合同")), QStringList{QStringLiteral("file_download")});
    QCOMPARE(codes(QStringLiteral("报价")), (QStringList{QStringLiteral("file_dump"), QStringLiteral("file_edit")}));
    QVERIFY(codes(QStringLiteral("项目计划")).contains(QStringLiteral("file_edit"))); // demo's own
    // The history chat spans four days, and its items are listed (the deleted one left out).
    QSet<QString> days;
    // The first ten characters of a time like "2026-01-03 10:00:00" are its day, and the set
    // counts each day once.
    for (const QVariant &message : all)
        days.insert(message.toMap().value(QStringLiteral("time")).toString().left(10));
    QVERIFY(days.size() >= 4);
    const QVariantList recent = call(QStringLiteral("/pda/101/message/user/103/attachment?type=0&page_size=20"), DemoUser)
                                    .json()
                                    .value(QStringLiteral("boxes"))
                                    .toList();
    QStringList listed;
    for (const QVariant &item : recent)
        listed.append(item.toMap().value(QStringLiteral("name")).toString());
    // Checks for presence instead of comparing the whole list, so the demo chat may hold further
    // items.
    for (const char *name : {"季度预算", "预算资料", "预算,第二版", "项目计划", "合同", "报价"})
        QVERIFY2(listed.contains(QString::fromUtf8(name)), name);
    QVERIFY(!listed.contains(QStringLiteral("旧预算")));
}

// Supplies main(), which runs the slots of the class. As the class with Q_OBJECT stands in a
// source file and not in a header, moc's output has to be included after it.
QTEST_MAIN(TestDevServerHistory)
#include "tst_devserverhistory.moc"
