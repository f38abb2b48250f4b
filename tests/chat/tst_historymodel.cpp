// The chat history model against a devserver of its own: the request of every operation, the
// page walk and its first/last markers, search pages that stay inside their results, copies
// that neither disturb nor get lost behind a page, and a switch of chat during a load.
#include "HistoryModel.h"

#include "DemoAccounts.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "SessionFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 30000;
const QString kDemoId = QStringLiteral("101");
const QString kBudget = QStringLiteral("预算");
const int kConversationSize = 35;

// The model with what a test needs to see of it: the request it just started, and its grouping.
class ProbedHistoryModel : public HistoryModel
{
public:
    using HistoryModel::parseModelData;

    // The path and query of the running page request ("" when none runs).
    QString requestPath() const
    {
        const HTTPRequestSP request = currentRequest();
        if (!request)
            return QString();
        // As it goes on the wire (url() shows the query decoded).
        const QString url = QString::fromLatin1(QUrl(request->url()).toEncoded());
        return url.mid(url.indexOf(QStringLiteral("/pda/")));
    }
};

QVariantMap rowAt(const HistoryModel &model, int row)
{
    return model.data(model.index(row, 0), ItemDataRole::RowMap).toMap();
}

QList<QVariantMap> messageRows(const HistoryModel &model)
{
    QList<QVariantMap> messages;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariantMap map = rowAt(model, row);
        if (!map.contains(QStringLiteral("dateTime")))
            messages << map;
    }
    return messages;
}

// The number k of the conversation's message "第k条…" a row shows; 0 for any other text.
int numberOf(const QVariantMap &message)
{
    static const QRegularExpression pattern(QStringLiteral("^第(\\d+)条"));
    return pattern.match(message.value(QStringLiteral("content")).toString()).captured(1).toInt();
}

// The numbers of the page's messages, newest first.
QList<int> pageNumbers(const HistoryModel &model)
{
    QList<int> numbers;
    for (const QVariantMap &message : messageRows(model))
        numbers << numberOf(message);
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    return numbers;
}

} // namespace

class TestHistoryModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paths_data();
    void paths();
    void dayGrouping_data();
    void dayGrouping();
    void walk_data();
    void walk();
    void emptyPageKeepsTheMarkers();
    void copies_data();
    void copies();
    void chatSwitchDuringALoad();

private:
    DevServerProcess &server() { return _fixture.server(); }
    QVariantMap get(const QString &pathAndQuery);
    void fault(const QString &path, const QVariantMap &rule);
    void addMessage(const QVariantMap &message);
    // Runs an operation and waits for its page.
    void runAndWait(HistoryModel &model, const std::function<void()> &operation);
    QString userSearchPath() const { return QStringLiteral("/pda/101/message/user/%1/search").arg(_partner); }

    SessionFixture _fixture;
    QString _partner;    // a colleague whose only conversation is the one this test writes
    QString _discussion; // a discussion of demo and lisi, written by this test too
    QString _ownFile;    // demo's, for the copies
    QString _diskTop;
};

// Message k (1 = oldest) of demo's conversation with the partner: odd ones by the partner, even
// ones by demo, about nine a day over four days; 1, 35 and every third one mention the budget.
void TestHistoryModel::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));

    const QVariantMap user{{QStringLiteral("company_id"), 1}, {QStringLiteral("name"), QStringLiteral("史历")}};
    const QVariantMap account = server().admin(QStringLiteral("account"), {{QStringLiteral("username"), QStringLiteral("shili")},
                                                                           {QStringLiteral("password"), QString::fromLatin1(Password)},
                                                                           {QStringLiteral("users"), QVariantList{user}}});
    _partner = account.value(QStringLiteral("users")).toList().value(0).toString();
    QVERIFY(!_partner.isEmpty());

    const QDateTime firstDay(QDate(2026, 11, 2), QTime(9, 0));
    for (int k = 1; k <= kConversationSize; ++k) {
        const bool budget = k % 3 == 0 || k == 1 || k == kConversationSize;
        const QDateTime time = firstDay.addDays((k - 1) / 9).addSecs(20 * 60 * ((k - 1) % 9));
        addMessage({{QStringLiteral("from_user_id"), k % 2 ? _partner.toLongLong() : 101},
                    {QStringLiteral("user_id"), k % 2 ? 101 : _partner.toLongLong()},
                    {QStringLiteral("content"), QStringLiteral("第%1条%2").arg(k).arg(budget ? kBudget : QString())},
                    {QStringLiteral("create_time"), time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}});
    }

    _discussion = server()
                      .admin(QStringLiteral("discussion"), {{QStringLiteral("company_id"), 1},
                                                            {QStringLiteral("owner_id"), 101},
                                                            {QStringLiteral("name"), QStringLiteral("历史测试")},
                                                            {QStringLiteral("members"), QVariantList{102}}})
                      .value(QStringLiteral("id"))
                      .toString();
    QVERIFY(!_discussion.isEmpty());
    for (int k = 1; k <= 3; ++k)
        addMessage({{QStringLiteral("from_user_id"), 102},
                    {QStringLiteral("discussion_id"), _discussion.toLongLong()},
                    {QStringLiteral("content"), QStringLiteral("讨论%1").arg(k)}});

    _diskTop = server().syncDiskOf(QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
    QVERIFY(!_diskTop.isEmpty());
    _ownFile = server()
                   .admin(QStringLiteral("file"), {{QStringLiteral("folder_id"), _diskTop},
                                                   {QStringLiteral("name"), QStringLiteral("历史附件.txt")},
                                                   {QStringLiteral("content"), QStringLiteral("附件")}})
                   .value(QStringLiteral("file_id"))
                   .toString();
    QVERIFY(!_ownFile.isEmpty());
}

void TestHistoryModel::init()
{
    server().admin(QStringLiteral("fault/clear"));
}

void TestHistoryModel::cleanup()
{
    server().admin(QStringLiteral("fault/clear"));
    server().printLogTailIfTestFailed();
}

QVariantMap TestHistoryModel::get(const QString &pathAndQuery)
{
    return server().signedJson("GET", pathAndQuery, {}, QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
}

void TestHistoryModel::fault(const QString &path, const QVariantMap &rule)
{
    QVariantMap body = rule;
    body.insert(QStringLiteral("path"), path);
    QVERIFY(server().admin(QStringLiteral("fault"), body).contains(QStringLiteral("id")));
}

void TestHistoryModel::addMessage(const QVariantMap &message)
{
    QVERIFY(!server().admin(QStringLiteral("chat_message"), message).value(QStringLiteral("id")).toString().isEmpty());
}

void TestHistoryModel::runAndWait(HistoryModel &model, const std::function<void()> &operation)
{
    QSignalSpy finished(&model, &HistoryModel::modelDidFinishLoad);
    operation();
    QVERIFY(model.isLoading());
    QVERIFY(finished.wait(kWaitMs));
}

// Every operation's request, exactly. A search keeps its keyword and sender for the first,
// previous and next page; "最后页" is a fresh newest page, out of the search.
void TestHistoryModel::paths_data()
{
    QTest::addColumn<QString>("before"); // "" or "search": the partner's messages with "条" (two pages) first
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path"); // %P partner, %D discussion, %H/%T/%L the search's head, tail and last id

    const QString user = QStringLiteral("/pda/101/message/user/%P/search?");
    const QString discussion = QStringLiteral("/pda/101/discussion/%D/search?");
    const QString kept = QStringLiteral("&keyword=%E6%9D%A1&sender_id=%P");
    QTest::newRow("newest page, user chat") << "" << "newest" << user + "order_id=-1&page_size=10&type=0&date=0";
    QTest::newRow("newest page, discussion: no order id")
        << "" << "newest discussion" << discussion + "keyword=&sender_id=-1&date=0&type=0&page_size=10";
    QTest::newRow("search from a day")
        << "" << "day" << user + "keyword=&sender_id=-1&date=2026-11-03&order_id=0&type=0&page_size=10";
    QTest::newRow("keyword a b中, anyone")
        << "" << "keyword" << user + "keyword=a%20b%E4%B8%AD&sender_id=-1&date=&order_id=&type=0&page_size=10";
    QTest::newRow("keyword and sender in a discussion")
        << "" << "keyword discussion" << discussion + "keyword=x&sender_id=102&date=&order_id=&type=0&page_size=10";
    QTest::newRow("context of a hit leaves the search")
        << "search" << "context" << user + "order_id=%T&before=5&after=5&type=0&date=0";
    QTest::newRow("first page of the search") << "search" << "first" << user + "go=4&order_id=%L&page_size=10&type=0&date=0" + kept;
    QTest::newRow("previous page of the search")
        << "search" << "previous" << user + "go=1&order_id=%T&page_size=10&type=0&date=0" + kept;
    QTest::newRow("next page of the search") << "search" << "next" << user + "go=2&order_id=%H&page_size=10&type=0&date=0" + kept;
    QTest::newRow("last page: the newest page again") << "search" << "last" << user + "order_id=-1&page_size=10&type=0&date=0";
}

void TestHistoryModel::paths()
{
    QFETCH(QString, before);
    QFETCH(QString, operation);
    QFETCH(QString, path);

    ProbedHistoryModel model;
    QString head, tail, last;
    if (before == QLatin1String("search")) {
        runAndWait(model, [&] { model.searchHistory(_partner, QStringLiteral("条"), QString(), _partner, false); });
        // The page the model holds, as the server gives it.
        const QVariantMap page = get(userSearchPath() + QStringLiteral("?keyword=%1&sender_id=%2&page_size=10")
                                                            .arg(QStringLiteral("%E6%9D%A1"), _partner));
        const QVariantList messages = page.value(QStringLiteral("messages")).toList();
        QVERIFY(!messages.isEmpty());
        head = messages.first().toMap().value(QStringLiteral("id")).toString();
        tail = messages.last().toMap().value(QStringLiteral("id")).toString();
        last = page.value(QStringLiteral("last_id")).toString();
        QVERIFY(tail != last); // a previous page exists: the markers are not all one id
    }

    if (operation == QLatin1String("newest"))
        model.loadHistory(_partner, QString(), 0, false, false, true);
    else if (operation == QLatin1String("newest discussion"))
        model.loadHistory(_discussion, QStringLiteral("7"), 10, false, true, true);
    else if (operation == QLatin1String("day"))
        model.searchHistory(_partner, QString(), QStringLiteral("2026-11-03"), QStringLiteral("-1"), false);
    else if (operation == QLatin1String("keyword"))
        model.searchHistory(_partner, QStringLiteral("a b中"), QString(), QString(), false);
    else if (operation == QLatin1String("keyword discussion"))
        model.searchHistory(_discussion, QStringLiteral("x"), QString(), QStringLiteral("102"), true);
    else if (operation == QLatin1String("context"))
        model.loadContext(tail);
    else if (operation == QLatin1String("first"))
        model.loadPage(_partner, false, true);
    else if (operation == QLatin1String("previous"))
        model.loadPage(_partner, false, false);
    else if (operation == QLatin1String("next"))
        model.loadLastPage(_partner, false, false);
    else if (operation == QLatin1String("last"))
        model.loadLastPage(_partner, false, true);

    path.replace(QLatin1String("%P"), _partner).replace(QLatin1String("%D"), _discussion);
    path.replace(QLatin1String("%H"), head).replace(QLatin1String("%T"), tail).replace(QLatin1String("%L"), last);
    QCOMPARE(model.requestPath(), path);
    QSignalSpy finished(&model, &HistoryModel::modelDidFinishLoad);
    QVERIFY(finished.wait(kWaitMs));
}

void TestHistoryModel::dayGrouping_data()
{
    QTest::addColumn<QStringList>("page"); // "id time" pairs, newest first as a page comes
    QTest::addColumn<QStringList>("rows"); // day headers and ids, top to bottom

    QTest::newRow("one day") << QStringList{"m3 2015-07-02 10:00:00", "m2 2015-07-02 09:00:00", "m1 2015-07-02 08:00:00"}
                             << QStringList{"2015-07-02", "m1", "m2", "m3"};
    QTest::newRow("two days") << QStringList{"m3 2015-07-02 10:00:00", "m2 2015-07-02 08:00:00", "m1 2015-07-01 09:00:00"}
                              << QStringList{"2015-07-01", "m1", "2015-07-02", "m2", "m3"};
    QTest::newRow("three days, a year apart")
        << QStringList{"m5 2016-01-01 00:00:01", "m4 2015-12-31 23:59:59", "m3 2015-12-31 00:00:00",
                       "m2 2015-01-02 12:00:00", "m1 2015-01-02 11:00:00"}
        << QStringList{"2015-01-02", "m1", "m2", "2015-12-31", "m3", "m4", "2016-01-01", "m5"};
    // Messages of one second stay as the page has them, read from its old end.
    QTest::newRow("one second") << QStringList{"m2 2015-07-02 10:00:00", "m1 2015-07-02 10:00:00"}
                                << QStringList{"2015-07-02", "m1", "m2"};
}

// A page reads older above newer from top to bottom, across its days and within each.
void TestHistoryModel::dayGrouping()
{
    QFETCH(QStringList, page);
    QFETCH(QStringList, rows);

    ProbedHistoryModel model;
    QVariantList messages;
    for (const QString &entry : page)
        messages << QVariantMap{{QStringLiteral("id"), entry.section(QLatin1Char(' '), 0, 0)},
                                {QStringLiteral("time"), entry.section(QLatin1Char(' '), 1)}};
    model.parseModelData(messages);
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariantMap map = rowAt(model, row);
        shown << (map.contains(QStringLiteral("dateTime")) ? map.value(QStringLiteral("dateTime")).toString()
                                                           : map.value(QStringLiteral("id")).toString());
    }
    QCOMPARE(shown, rows);
    QCOMPARE(model.columnCount(), 1);
    QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
}

// The page buttons walked through the conversation and through two searches: each step's page
// (its newest and oldest message, and how many) and whether 第一页/上一页 and 下一页/最后页 stay
// enabled. A search's pages hold only its results.
void TestHistoryModel::walk_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("bySender");
    QTest::addColumn<QStringList>("steps");    // newest / search, previous, first, next, last
    QTest::addColumn<QStringList>("expected"); // "newest-oldest count first? last?" with T/F

    QTest::newRow("whole conversation")
        << "" << false << QStringList{"newest", "previous", "first", "next", "last"}
        << QStringList{"35-26 10 FT", "25-16 10 FF", "10-1 10 TF", "20-11 10 FF", "35-26 10 FT"};
    // Budget messages: 1, 3, 6, 9, …, 33, 35.
    QTest::newRow("keyword") << kBudget << false << QStringList{"search", "previous", "first", "next"}
                             << QStringList{"35-9 10 FT", "6-1 3 TF", "27-1 10 TF", "35-30 3 FT"};
    // The partner's messages: 1, 3, …, 35.
    QTest::newRow("sender") << "" << true << QStringList{"search", "previous", "first", "next", "last"}
                            << QStringList{"35-17 10 FT", "15-1 8 TF", "19-1 10 TF", "35-21 8 FT", "35-26 10 FT"};
}

void TestHistoryModel::walk()
{
    QFETCH(QString, keyword);
    QFETCH(bool, bySender);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    HistoryModel model;
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        runAndWait(model, [&] {
            if (step == QLatin1String("newest"))
                model.loadHistory(_partner, QString(), 0, false, false, true);
            else if (step == QLatin1String("search"))
                model.searchHistory(_partner, keyword, QString(), bySender ? _partner : QStringLiteral("-1"), false);
            else if (step == QLatin1String("previous") || step == QLatin1String("first"))
                model.loadPage(_partner, false, step == QLatin1String("first"));
            else
                model.loadLastPage(_partner, false, step == QLatin1String("last"));
        });
        const QList<int> numbers = pageNumbers(model);
        QVERIFY(!numbers.isEmpty());
        const QString seen = QStringLiteral("%1-%2 %3 %4%5")
                                 .arg(numbers.first())
                                 .arg(numbers.last())
                                 .arg(numbers.size())
                                 .arg(model.isFirstPage() ? 'T' : 'F')
                                 .arg(model.isLastPage() ? 'T' : 'F');
        QVERIFY2(seen == expected.at(i), qPrintable(QStringLiteral("%1: %2, expected %3").arg(step, seen, expected.at(i))));
        if (step == QLatin1String("last"))
            continue; // a fresh newest page: out of the search
        for (const QVariantMap &message : messageRows(model)) {
            if (!keyword.isEmpty())
                QVERIFY(message.value(QStringLiteral("content")).toString().contains(keyword));
            if (bySender)
                QCOMPARE(message.value(QStringLiteral("from_user_id")).toString(), _partner);
        }
    }
}

// A page that comes back empty shows nothing but leaves the markers: the buttons stay, and the
// next "上一页" goes on from the page shown before.
void TestHistoryModel::emptyPageKeepsTheMarkers()
{
    HistoryModel model;
    runAndWait(model, [&] { model.loadHistory(_partner, QString(), 0, false, false, true); });
    QCOMPARE(pageNumbers(model).first(), 35);

    fault(userSearchPath(), {{QStringLiteral("result"), 200},
                             {QStringLiteral("fields"), QVariantMap{{QStringLiteral("messages"), QVariantList()}}},
                             {QStringLiteral("times"), 1}});
    runAndWait(model, [&] { model.loadPage(_partner, false, false); });
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.isFirstPage());
    QVERIFY(model.isLastPage());

    runAndWait(model, [&] { model.loadPage(_partner, false, false); });
    QCOMPARE(pageNumbers(model).first(), 25);
}

// "转存": the reply or the refusal reaches saveFileToCloudDiskReturn, the page on screen and its
// markers stay, and a copy asked while a page loads goes out once the page is in.
void TestHistoryModel::copies_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("error");

    QTest::newRow("copied") << "plain" << "";
    QTest::newRow("refused") << "refused" << QStringLiteral("文件不存在或无权转存");
    QTest::newRow("asked during a page load") << "during a load" << "";
}

void TestHistoryModel::copies()
{
    QFETCH(QString, situation);
    QFETCH(QString, error);

    HistoryModel model;
    runAndWait(model, [&] { model.loadHistory(_partner, QString(), 0, false, false, true); });
    runAndWait(model, [&] { model.loadPage(_partner, false, false); });
    const int rows = model.rowCount();
    const QList<int> page = pageNumbers(model);

    QStringList events;
    connect(&model, &HistoryModel::modelDidFinishLoad, this, [&events] { events << QStringLiteral("page"); });
    QSignalSpy returned(&model, &HistoryModel::saveFileToCloudDiskReturn);
    QSignalSpy failed(&model, &HistoryModel::modelDidFailLoad);
    connect(&model, &HistoryModel::saveFileToCloudDiskReturn, this, [&events] { events << QStringLiteral("copy"); });
    if (situation == QLatin1String("refused"))
        fault(QStringLiteral("/pda/101/fcommon/*"), {{QStringLiteral("result"), 404}, {QStringLiteral("message"), error}});
    if (situation == QLatin1String("during a load")) {
        // The page is held long enough that a copy sent at once would be back before it.
        fault(userSearchPath(), {{QStringLiteral("delay_ms"), 3000}, {QStringLiteral("times"), 1}});
        model.loadPage(_partner, false, false);
        QVERIFY(model.isLoading());
    }
    model.saveFileToCloudDisk(_ownFile, 0, true, _diskTop);

    QVERIFY(returned.wait(kWaitMs));
    QCOMPARE(returned.constFirst(), (QVariantList{QString(), error}));
    QCOMPARE(failed.count(), 0);
    if (situation == QLatin1String("during a load")) {
        QCOMPARE(events, (QStringList{"page", "copy"}));
        QCOMPARE(pageNumbers(model).first(), 15);
        return;
    }
    QCOMPARE(events, QStringList{"copy"});
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(pageNumbers(model), page);
    QVERIFY(!model.isFirstPage());
    QVERIFY(!model.isLastPage());
}

// Another chat opened while a page of the first one loads: the first page is dropped and the
// rows are the new chat's. The same chat asked again meanwhile is ignored.
void TestHistoryModel::chatSwitchDuringALoad()
{
    ProbedHistoryModel model;
    fault(userSearchPath(), {{QStringLiteral("delay_ms"), 2000}, {QStringLiteral("times"), 1}});
    model.loadHistory(_partner, QString(), 0, false, false, true);
    const QString userPath = model.requestPath();
    model.loadPage(_partner, false, false);
    QCOMPARE(model.requestPath(), userPath);

    QSignalSpy finished(&model, &HistoryModel::modelDidFinishLoad);
    model.loadHistory(_discussion, QString(), 0, false, true, true);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(model.chatId(), _discussion);
    QVERIFY(model.isDiscussion());
    // Past the held page's time: its reply never lands.
    QTest::qWait(2500);
    QCOMPARE(finished.count(), 1);
    const QList<QVariantMap> messages = messageRows(model);
    QCOMPARE(messages.size(), 3);
    for (const QVariantMap &message : messages)
        QVERIFY(message.value(QStringLiteral("content")).toString().startsWith(QStringLiteral("讨论")));
}

QTEST_MAIN(TestHistoryModel)
#include "tst_historymodel.moc"
