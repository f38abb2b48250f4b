/*
 * Runs SessionModel against a live devserver and checks the rows, signals and request parameters
 * its paging produces. Each test builds its own model, starts a load, waits until isBusy() turns
 * false, and compares the rows with ids read straight from the server, with a second model or with
 * the queries the server recorded. The server is shared by all tests, and init() clears faults and
 * request counts but not posted messages, so expected histories are read when needed. Faults set
 * through the server's admin call delay or replace a single reply, which makes the overlapping and
 * odd-sized pages repeatable.
 */
#include "SessionModel.h"

#include "DemoAccounts.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "SessionFixture.h"

#include <QDateTime>
#include <QPixmap>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// An upper limit for the waits, which end as soon as their condition holds.
const int kWaitMs = 20000;
// The server counts and records requests by this route with its placeholders, so pages of
// different partners land in the same list, in the order they were asked.
const QString kUserPage = QStringLiteral("GET /pda/{uid}/message/user/{id}");
// Faults are matched by the concrete path, unlike the route above. The ids are written out, so
// they have to agree with DemoUserId and ColleagueUserId.
const QString kLisiPath = QStringLiteral("/pda/101/message/user/102");
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kWangwu = QString::fromLatin1(MultiUserIdMain);

// Lets a test read what the page in flight was asked with.
class ProbedSessionModel : public SessionModel
{
public:
    using SessionModel::currentRequest;
    // Works only between loadMessages() and the reply, while the request is current. Without a
    // request or its user info the result is an empty string, which differs from both tags, "0"
    // and "1".
    QString pageTag() const
    {
        const HTTPRequestSP request = currentRequest();
        return request && request->userInfo ? request->userInfo->info().toMap().value(QStringLiteral("tag")).toString()
                                            : QString();
    }
};

// Goes by the key and not its value, so the load-more row, whose dateTime is empty, counts as a
// date row too.
bool isDateRow(const QVariantMap &row)
{
    return row.contains(QStringLiteral("dateTime"));
}

QVariantList rowsOf(const SessionModel &model)
{
    QVariantList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.rowAt(row);
    return rows;
}

// Ids in the order shown, oldest first; date rows and the load-more row are left out.
QStringList messageIds(const SessionModel &model)
{
    QStringList ids;
    for (const QVariant &row : rowsOf(model)) {
        if (!isDateRow(row.toMap()))
            ids << row.toMap().value(QStringLiteral("id")).toString();
    }
    return ids;
}

// The value of one name in a query as the devserver records it ("a=1&b=2").
QString queryValue(const QString &query, const QString &name)
{
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        // Including the equals sign keeps a name from matching a longer one: "page" does not match
        // "page_size=10". The value comes back as recorded, without percent decoding, and a
        // missing name gives an empty string.
        if (pair.startsWith(name + QLatin1Char('=')))
            return pair.mid(name.size() + 1);
    }
    return QString();
}

// A higher i is an older message: 0 gives id 900000 at 09:59, 12 gives id 899988 at 09:47. All
// fall on one day, and i must stay below 60 for the minute to be valid.
QVariantMap cannedMessage(int i)
{
    return {{QStringLiteral("id"), QString::number(900000 - i)},
            {QStringLiteral("time"), QStringLiteral("2024-05-01 09:%1:00").arg(59 - i, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("from_user_id"), kLisi},
            {QStringLiteral("content"), QStringLiteral("第%1条").arg(i)}};
}

} // namespace

// The messages of one chat page by page against the devserver's seeded history, signed in as demo.
class TestSessionPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstPageThenOlderPagesToTheFirstMessage();
    void newestPageReload_data();
    void newestPageReload();
    void firstPageSignals_data();
    void firstPageSignals();
    void nextPageRule_data();
    void nextPageRule();
    void requestTags_data();
    void requestTags();
    void anotherSessionWhileAPageLoads();
    void olderPageAndReloadDuringAPageAreKept();
    void dataRoles();

private:
    bool loadFirstPage(SessionModel &model, const QString &sessionId, bool isDiscussion = false);
    QStringList serverIdsNewestFirst(const QString &partnerId);
    void postFromLisi(const QString &content, const QString &createTime);
    QString productDiscussionId();

    SessionFixture _fixture;
    QString _productDiscussionId;
};

void TestSessionPages::initTestCase()
{
    QVERIFY(_fixture.startServer());
    // Before any page is read: the box list shows unread boxes only.
    _productDiscussionId = productDiscussionId();
    QVERIFY(!_productDiscussionId.isEmpty());
}

// Runs before each data row. Signing in again undoes the account change of firstPageSignals(),
// clearing faults removes one that was never used up, and resetting the counts lets a test address
// recorded queries from index 0.
void TestSessionPages::init()
{
    QVERIFY(_fixture.signInAs(DemoUser));
    _fixture.server().admin(QStringLiteral("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestSessionPages::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

// Asks for a page from the newest message on, with 0 leaving the page size to the model. The wait
// runs the event loop; true means the model went idle in time, so callers still check the rows.
bool TestSessionPages::loadFirstPage(SessionModel &model, const QString &sessionId, bool isDiscussion)
{
    model.loadMessages(sessionId, 0, false, isDiscussion, 0);
    return QTest::qWaitFor([&model] { return !model.isBusy(); }, kWaitMs);
}

// Reads the history without the model, which gives the tests an independent expectation. A page
// size of 1000 takes it in one request as long as it is no longer than that. This is a GET on the
// same route as the model's pages, so it shows up in their counts.
QStringList TestSessionPages::serverIdsNewestFirst(const QString &partnerId)
{
    const QVariantMap reply = _fixture.server().signedJson(
        "GET", QStringLiteral("/pda/101/message/user/%1?order_id=-1&page_size=1000&type=0").arg(partnerId), {},
        QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
    QStringList ids;
    for (const QVariant &message : reply.value(QStringLiteral("messages")).toList())
        ids << message.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

// The explicit time lets a test put a message on a chosen day. A failed check here returns only
// from this helper, not from the test that called it.
void TestSessionPages::postFromLisi(const QString &content, const QString &createTime)
{
    const QVariantMap reply = _fixture.server().admin(QStringLiteral("chat_message"),
                                                      {{QStringLiteral("from_user_id"), kLisi},
                                                       {QStringLiteral("user_id"), QString::fromLatin1(DemoUserId)},
                                                       {QStringLiteral("content"), content},
                                                       {QStringLiteral("create_time"), createTime}});
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
}

QString TestSessionPages::productDiscussionId()
{
    const QVariantList boxes = _fixture.server()
                                   .signedJson("GET", QStringLiteral("/pda/101/msgbox/info_list?type=5&tweet_id="), {},
                                               QString::fromLatin1(DemoUser), QString::fromLatin1(Password))
                                   .value(QStringLiteral("info_list"))
                                   .toList();
    // Looks for the discussion by name and falls back to the first box. With an empty list,
    // value(0) yields an invalid variant and the result is an empty string, which initTestCase()
    // rejects.
    for (const QVariant &box : boxes) {
        const QVariantMap discussion = box.toMap().value(QStringLiteral("discussion")).toMap();
        if (discussion.value(QStringLiteral("name")).toString() == QStringLiteral("产品讨论组"))
            return discussion.value(QStringLiteral("id")).toString();
    }
    return boxes.value(0).toMap().value(QStringLiteral("discussion")).toMap().value(QStringLiteral("id")).toString();
}

// Rows: the load-more row while older pages exist, then date rows in ascending order, each
// followed by its day's messages oldest first; paging down to the first message shows every
// message once, in time order, and the load-more row goes.
void TestSessionPages::firstPageThenOlderPagesToTheFirstMessage()
{
    const QStringList expected = serverIdsNewestFirst(kLisi);
    // More than twenty messages need at least three pages of ten, so paging is seen from a first,
    // a middle and a last page.
    QVERIFY(expected.size() > 20);

    SessionModel model;
    // Walks the rows from the top, keeping the last day and time seen. Both are compared as text,
    // which works because year, month, day and time stand in that order with fixed widths.
    auto checkRows = [&model] {
        QString day;
        QString time;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QVariantMap map = model.rowAt(row).toMap();
            if (row == 0 && map.value(QStringLiteral("dateTime")).toString().isEmpty()) {
                QVERIFY(model.hasNextPage());
                continue;
            }
            if (isDateRow(map)) {
                // Strictly greater, so a day split over two pages must not get a second date row.
                QVERIFY2(map.value(QStringLiteral("dateTime")).toString() > day, qPrintable(day));
                day = map.value(QStringLiteral("dateTime")).toString();
                continue;
            }
            QVERIFY2(!day.isEmpty(), "a message before any date row");
            QCOMPARE(map.value(QStringLiteral("time")).toString().left(10), day);
            // The time carries its date and is not reset at a new day, so this holds across days
            // too; equal times are allowed.
            QVERIFY(map.value(QStringLiteral("time")).toString() >= time);
            time = map.value(QStringLiteral("time")).toString();
        }
    };

    QVERIFY(loadFirstPage(model, kLisi));
    QVERIFY(model.hasNextPage());
    QCOMPARE(model.rowAt(0).toMap(), (QVariantMap{{QStringLiteral("dateTime"), QString()}}));
    checkRows();
    int pages = 1;
    // The limit of 20 pages ends the loop if the model keeps promising more, and the check after
    // it then fails.
    while (model.hasNextPage() && pages < 20) {
        model.loadMessages(kLisi, 0, true, false, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
        ++pages;
        checkRows();
    }
    // For 25 messages both formulas below give 3 pages; for 30 they give 3, or 4 with an empty
    // last page.
    QVERIFY(!model.hasNextPage());
    // The last page may come back empty when the history is a multiple of ten.
    QVERIFY(pages == (expected.size() + 9) / 10 || pages == expected.size() / 10 + 1);

    QStringList oldestFirst = expected;
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    QCOMPARE(messageIds(model), oldestFirst);
    const QVariantMap firstRow = model.rowAt(0).toMap();
    // With the load-more row gone, the oldest day's date row must be on top, directly followed by
    // its first message.
    QVERIFY(isDateRow(firstRow));
    QCOMPARE(firstRow.value(QStringLiteral("dateTime")).toString(),
             model.rowAt(1).toMap().value(QStringLiteral("time")).toString().left(10));
}

void TestSessionPages::newestPageReload_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("merged at the bottom") << false;
    QTest::newRow("rebuilt") << true;
}

// Three new messages, two of a day already shown and one of a new day, come in at the bottom
// oldest first: the rows equal those of a first page that holds them; the same page again
// adds nothing.
void TestSessionPages::newestPageReload()
{
    QFETCH(bool, reset);
    // Each row posts ahead of everything before it: two days past the newest message.
    static int run = 0;
    // The static counter survives from one data row to the next: the first uses days 2 and 3 from
    // today, the second days 5 and 6, so every post is newer than those before it.
    const QDate day = QDate::currentDate().addDays(2 + 3 * run++);
    const QString dayText = day.toString(QStringLiteral("yyyy-MM-dd"));

    SessionModel model;
    // Posted before the first page is loaded, so its day already has a date row when the later
    // messages of that day arrive.
    postFromLisi(QStringLiteral("前一天"), dayText + QStringLiteral(" 08:00:00"));
    QVERIFY(loadFirstPage(model, kLisi));
    // Kept to show later that a reload leaves the rows already there untouched, at the top and in
    // the same order.
    const QVariantList before = rowsOf(model);

    postFromLisi(QStringLiteral("第一条"), dayText + QStringLiteral(" 09:00:00"));
    postFromLisi(QStringLiteral("第二条"), dayText + QStringLiteral(" 09:01:00"));
    postFromLisi(QStringLiteral("第三条"), day.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 07:00:00"));

    // Created after the first load, so a reset made by that load is not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.reloadLatestMessages(kLisi, 0, false, 3, reset);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    SessionModel fresh;
    // Thirteen is the ten messages of the first page plus the three new ones, so both models
    // should hold the same messages.
    fresh.loadMessages(kLisi, 0, false, false, 13);
    QTRY_VERIFY_WITH_TIMEOUT(!fresh.isBusy(), kWaitMs);
    QCOMPARE(rowsOf(model), rowsOf(fresh));
    QCOMPARE(rowsOf(model).mid(0, before.size()), before);
    // Merging on screen adds rows; only a rebuild resets the model.
    QCOMPARE(resets.count(), reset ? 1 : 0);

    // Asks again for three messages that are all shown by now; the model has to recognise them and
    // not add them twice.
    model.reloadLatestMessages(kLisi, 0, false, 3, false);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    QCOMPARE(rowsOf(model), rowsOf(fresh));

    // The next send asks for what follows the newest message shown.
    const QString newest = messageIds(model).last();
    model.sendMessage(QStringLiteral("收到"), {}, {}, false, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    const QStringList sends = _fixture.server().requestQueries(QStringLiteral("POST /pda/{uid}/message/user/{id}"));
    QVERIFY(!sends.isEmpty());
    QCOMPARE(QUrlQuery(sends.last()).queryItemValue(QStringLiteral("order_id")), newest);
}

void TestSessionPages::firstPageSignals_data()
{
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("member") << QByteArray(DemoUser) << QStringLiteral("product") << QStringList{"closed false"};
    // The list is compared as a whole, so the order counts as well: the closed signal comes before
    // the quit signal.
    QTest::newRow("member who left") << QByteArray(FormerMemberUser) << QStringLiteral("product")
                                     << QStringList{"closed false", "quit 0"};
    QTest::newRow("closed discussion") << QByteArray(DemoUser) << QStringLiteral("closed")
                                       << QStringList{"closed true"};
    QTest::newRow("one-to-one") << QByteArray(DemoUser) << QStringLiteral("lisi") << QStringList();
}

// A discussion's first page tells whether it is closed and then whether the user left it.
void TestSessionPages::firstPageSignals()
{
    QFETCH(QByteArray, account);
    QFETCH(QString, session);
    QFETCH(QStringList, expected);
    QString sessionId = kLisi;
    if (session == QStringLiteral("product")) {
        sessionId = _productDiscussionId;
    } else if (session == QStringLiteral("closed")) {
        // A new discussion is created for this row while demo is signed in. It has no messages,
        // which is why the row count check further down makes an exception for it.
        sessionId = _fixture.server()
                        .admin(QStringLiteral("discussion"), {{QStringLiteral("company_id"), 1},
                                                              {QStringLiteral("owner_id"), 101},
                                                              {QStringLiteral("name"), QStringLiteral("已结束")},
                                                              {QStringLiteral("members"), QVariantList{101, 102}},
                                                              {QStringLiteral("is_closed"), true}})
                        .value(QStringLiteral("id"))
                        .toString();
    }
    QVERIFY(!sessionId.isEmpty());
    // The page is asked for as the signed-in user, so the account has to be switched before the
    // load starts.
    QVERIFY(_fixture.signInAs(account.constData()));

    SessionModel model;
    QStringList heard;
    // Connected before loading, since the signals come with the first page. The captured sessionId
    // must be final by now, as the handler compares against it.
    connect(&model, &SessionModel::discussionIsClosed, this, [&](bool closed, const QString &discussionId) {
        heard << QStringLiteral("closed %1").arg(closed ? "true" : "false");
        QCOMPARE(discussionId, sessionId);
    });
    connect(&model, &SessionModel::quitFromDiscussion, this, [&](int code) { heard << QStringLiteral("quit %1").arg(code); });
    QVERIFY(loadFirstPage(model, sessionId, session != QStringLiteral("lisi")));
    QVERIFY(model.rowCount() > 0 || session == QStringLiteral("closed"));
    QCOMPARE(heard, expected);
}

void TestSessionPages::nextPageRule_data()
{
    QTest::addColumn<int>("count");
    // An invalid variant stands for a reply without the key, which is not the same as the key
    // being false.
    QTest::addColumn<QVariant>("hasNextPageKey");
    QTest::addColumn<bool>("expected");
    // 13 is no multiple of ten and so reads as the last page, while 10 and 20 read as full ones.
    // The last two rows reverse each answer through the key.
    QTest::newRow("13, no key") << 13 << QVariant() << false;
    QTest::newRow("10, no key") << 10 << QVariant() << true;
    QTest::newRow("20, no key") << 20 << QVariant() << true;
    QTest::newRow("13, key true") << 13 << QVariant(true) << true;
    QTest::newRow("10, key false") << 10 << QVariant(false) << false;
}

// Without "has_next_page", a page of a multiple of ten messages promises more; the key wins
// when present.
void TestSessionPages::nextPageRule()
{
    QFETCH(int, count);
    QFETCH(QVariant, hasNextPageKey);
    QFETCH(bool, expected);
    SessionModel model;
    // Start from the opposite answer, so the canned page has to change it.
    if (!expected) {
        QVERIFY(loadFirstPage(model, kLisi));
        QVERIFY(model.hasNextPage());
    }
    QVariantList messages;
    for (int i = 0; i < count; ++i)
        messages << cannedMessage(i);
    QVariantMap fields{{QStringLiteral("messages"), messages}};
    if (hasNextPageKey.isValid())
        fields.insert(QStringLiteral("has_next_page"), hasNextPageKey);
    // Replaces one reply only. It has to be set after the load above, which would otherwise use it
    // up.
    _fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), kLisiPath},
                                                      {QStringLiteral("method"), QStringLiteral("GET")},
                                                      {QStringLiteral("result"), 200},
                                                      {QStringLiteral("fields"), fields},
                                                      {QStringLiteral("times"), 1}});
    QVERIFY(loadFirstPage(model, kLisi));
    QCOMPARE(messageIds(model).size(), count);
    QCOMPARE(model.hasNextPage(), expected);
    // The load-more row on top and hasNextPage() must agree, so both are held against the same
    // expectation.
    QCOMPARE(isDateRow(model.rowAt(0).toMap()) && model.rowAt(0).toMap().value("dateTime").toString().isEmpty(),
             expected);
}

void TestSessionPages::requestTags_data()
{
    QTest::addColumn<bool>("loadedBefore");
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("fromOldest");
    // Only an append to a loaded page of the same session continues it. On an empty model or for
    // another session the append flag has no effect, and the request is that of a first page.
    QTest::newRow("append on an empty model") << false << kLisi << true << "0" << false;
    QTest::newRow("append on a loaded page") << true << kLisi << true << "1" << true;
    QTest::newRow("first page again") << true << kLisi << false << "0" << false;
    QTest::newRow("append for another session") << true << kWangwu << true << "0" << false;
}

// The tag tells first and older pages apart; an older page goes on below the oldest message.
void TestSessionPages::requestTags()
{
    QFETCH(bool, loadedBefore);
    QFETCH(QString, session);
    QFETCH(bool, append);
    QFETCH(QString, tag);
    QFETCH(bool, fromOldest);
    ProbedSessionModel model;
    QString oldest;
    if (loadedBefore) {
        QVERIFY(loadFirstPage(model, kLisi));
        // Row order is oldest first, so the first id is the one an older page has to continue
        // from.
        oldest = messageIds(model).value(0);
    }
    model.loadMessages(session, 0, append, false, 0);
    // Read before the event loop runs again, while the request is still the current one.
    QCOMPARE(model.pageTag(), tag);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    // init() reset the record, so the request under test is at index 0, or at index 1 when a first
    // page was loaded before it.
    const QString query = _fixture.server().requestQueries(kUserPage).value(loadedBefore ? 1 : 0);
    // An order_id of -1 asks for the newest messages; an older page names the oldest message shown
    // instead.
    QCOMPARE(queryValue(query, QStringLiteral("order_id")), fromOldest ? oldest : QStringLiteral("-1"));
    QCOMPARE(queryValue(query, QStringLiteral("page_size")), QStringLiteral("10"));
}

// A first page of another session cancels the one on its way; none of its rows ever shows.
void TestSessionPages::anotherSessionWhileAPageLoads()
{
    // Makes sure this chat has at least one message, as the check on the senders needs rows to
    // look at.
    const QVariantMap posted = _fixture.server().admin(QStringLiteral("chat_message"),
                                                       {{QStringLiteral("from_user_id"), kWangwu},
                                                        {QStringLiteral("user_id"), QString::fromLatin1(DemoUserId)},
                                                        {QStringLiteral("content"), QStringLiteral("王五的消息")}});
    QCOMPARE(posted.value(QStringLiteral("result")).toInt(), 200);
    // Holds lisi's page back for three seconds, so it is certain to be under way when the second
    // load is asked for.
    _fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), kLisiPath},
                                                      {QStringLiteral("method"), QStringLiteral("GET")},
                                                      {QStringLiteral("delay_ms"), 3000},
                                                      {QStringLiteral("times"), 1}});
    SessionModel model;
    QStringList senders;
    // Collects senders as rows are inserted and not from the final rows, so a row of the wrong
    // chat is caught even if it is removed again.
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row) {
            const QVariantMap map = model.rowAt(row).toMap();
            if (!isDateRow(map))
                senders << map.value(QStringLiteral("from_user_id")).toString();
        }
    });
    QSignalSpy cancelled(&model, &AbstractHTTPRequestItemModel::modelDidCancelLoad);
    model.loadMessages(kLisi, 0, false, false, 0);
    model.loadMessages(kWangwu, 0, false, false, 0);
    // Checked before any event is processed: the second loadMessages() call itself cancels the
    // first request.
    QCOMPARE(cancelled.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    // Past the delay: a late answer of lisi's page would have arrived by now.
    QTest::qWait(3500);
    // Without this the loop below would pass on an empty list. The user's own messages are allowed
    // there, as they belong to either chat.
    QVERIFY(!senders.isEmpty());
    senders.removeDuplicates();
    for (const QString &sender : qAsConst(senders))
        QVERIFY2(sender == kWangwu || sender == QString::fromLatin1(DemoUserId), qPrintable(sender));
    QVERIFY(messageIds(model).size() >= 1);
}

// An older page and newest-page reloads asked while the first page is on its way go out
// after it, and the older page still goes on below the oldest message.
void TestSessionPages::olderPageAndReloadDuringAPageAreKept()
{
    const QStringList expected = serverIdsNewestFirst(kLisi);
    QVERIFY(expected.size() > 20);
    // The history was just read over the same route, so its request has to be taken off the count.
    // The delay is set after that read for the same reason: it applies to one request only.
    QVERIFY(_fixture.server().resetRequestCounts());
    _fixture.server().admin(QStringLiteral("fault"), {{QStringLiteral("path"), kLisiPath},
                                                      {QStringLiteral("method"), QStringLiteral("GET")},
                                                      {QStringLiteral("delay_ms"), 1500},
                                                      {QStringLiteral("times"), 1}});
    SessionModel model;
    // The four calls follow each other without returning to the event loop, so the last three all
    // meet a model that is still loading its first page.
    model.loadMessages(kLisi, 0, false, false, 0);
    model.loadMessages(kLisi, 0, true, false, 0);
    model.reloadLatestMessages(kLisi, 0, false, 2, false);
    model.reloadLatestMessages(kLisi, 0, false, 3, false);
    // Waits for the number of requests first, because the model might be idle for a moment between
    // two queued ones.
    QTRY_COMPARE_WITH_TIMEOUT(_fixture.server().requestCount(kUserPage), 3, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    // The two reloads went as one for the messages of both.
    QStringList asked;
    for (const QString &query : _fixture.server().requestQueries(kUserPage))
        asked << queryValue(query, QStringLiteral("order_id")) + QLatin1Char('/') + queryValue(query, QStringLiteral("page_size"));
    // Two reloads of 2 and 3 messages become one of 5, and it goes ahead of the older page
    // although that was asked for earlier. The older page continues from expected.at(9), the tenth
    // newest message and so the oldest of the first page.
    QCOMPARE(asked, (QStringList{"-1/10", "-1/5", expected.at(9) + QStringLiteral("/10")}));
    // Two pages of ten; the reload in between brings only messages already shown and must not add
    // to them.
    QStringList twentyOldestFirst = expected.mid(0, 20);
    std::reverse(twentyOldestFirst.begin(), twentyOldestFirst.end());
    QCOMPARE(messageIds(model), twentyOldestFirst);
    QVERIFY(model.hasNextPage());
    QCOMPARE(model.rowAt(0).toMap(), (QVariantMap{{QStringLiteral("dateTime"), QString()}}));
}

// Avatars only beside messages, each on its side; no sender on a date row.
void TestSessionPages::dataRoles()
{
    SessionModel model;
    model.setSessionInfo(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(DemoUserId)},
                                     {QStringLiteral("photo"), QString()}});
    model.setSessionMap({{QStringLiteral("is_friend"), true}, {QStringLiteral("photo"), QString()}});
    QVERIFY(loadFirstPage(model, kLisi));
    // Loads the whole history, so that messages from both sides are found and the load-more row is
    // gone; a date row picked below is then a real one.
    while (model.hasNextPage()) {
        model.loadMessages(kLisi, 0, true, false, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);
    }
    // Each index ends up at the last row of its kind, and -1 means there was none.
    int dateRow = -1;
    int ownRow = -1;
    int partnerRow = -1;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariantMap map = model.rowAt(row).toMap();
        if (isDateRow(map))
            dateRow = row;
        else if (map.value(QStringLiteral("from_user_id")).toString() == QString::fromLatin1(DemoUserId))
            ownRow = row;
        else
            partnerRow = row;
    }
    QVERIFY(dateRow >= 0 && ownRow >= 0 && partnerRow >= 0);

    // Column 0 holds the partner's avatar, column 1 the message and column 2 the user's own
    // avatar; a date row has neither avatar nor sender in any of the three.
    for (int column = 0; column < 3; ++column) {
        QVERIFY(!model.data(model.index(dateRow, column), Qt::DecorationRole).isValid());
        QVERIFY(!model.data(model.index(dateRow, column), ItemDataRole::RowId).isValid());
    }
    QVERIFY(!model.data(model.index(ownRow, 0), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(ownRow, 1), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(partnerRow, 2), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(partnerRow, 1), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(ownRow, 2), Qt::DecorationRole).value<QPixmap>().isNull());
    QVERIFY(!model.data(model.index(partnerRow, 0), Qt::DecorationRole).value<QPixmap>().isNull());
    // On a message row this role gives the sender's id, not the id of the message.
    QCOMPARE(model.data(model.index(partnerRow, 1), ItemDataRole::RowId).toString(), kLisi);
    QCOMPARE(model.data(model.index(ownRow, 1), ItemDataRole::RowMap), model.rowAt(ownRow));
    // Comes from the map given to setSessionMap() and describes the whole chat, so even a date row
    // answers it.
    QCOMPARE(model.data(model.index(dateRow, 1), ItemDataRole::SessionIsFriend), QVariant(true));
    // The model offers no display text for a message; a view has to take the content from the
    // row's map.
    QVERIFY(!model.data(model.index(ownRow, 1), Qt::DisplayRole).isValid());
}

// The main() made here sets up a GUI application, which the pixmaps in dataRoles() need.
QTEST_MAIN(TestSessionPages)
#include "tst_sessionpages.moc"
