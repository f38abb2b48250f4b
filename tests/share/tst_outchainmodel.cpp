/*
 * Tests OutChainModel by driving it against a running devserver and comparing its rows, signals
 * and requests with what the server reports itself. The signed-in fixture is shared by the whole
 * run, so the server's links, faults and request counts are put back to a known state before each
 * test. A typical test seeds links, loads them into a fresh model, resets the request counts,
 * attaches signal spies, acts, waits until the model is no longer busy and then checks. The order
 * matters: spies and counts set up before the load would include its traffic too. The last test
 * covers generateChainCode() without the server.
 */
#include "ChainCode.h"
#include "OutChainModel.h"

#include "DemoAccounts.h"
#include "SessionFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper limit for each wait, not a fixed pause: waiting stops as soon as its condition holds. It
// must stay well above the longest delay a test injects, 1500 ms.
const int kWaitMs = 20000;
// The request log is looked up by route pattern, with the placeholders left in, whereas faults are
// set on concrete paths with the ids filled in.
const QString kListRoute = QStringLiteral("GET /pda/{uid}/out_chain/list");
const QString kWriteRoute = QStringLiteral("PUT /pda/{uid}/out_chain/{id}");
const QString kUserId = QString::fromLatin1(ColleagueUserId);

// Reads the literal as UTF-8, so the same helper serves plain JSON keys and the Chinese status
// text.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Percent-encoded text is pure ASCII, so toLatin1() loses nothing. The bytes are rebuilt first and
// only then read as UTF-8, because one Chinese character spans several escapes: %E5%A4%A9 becomes
// three bytes and then the single character 天.
QString decoded(const QVariant &percentEncoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(percentEncoded.toString().toLatin1()));
}

// Id and status of each row, the status decoded: what a user sees of a list.
QStringList idsAndStatus(const QVariantList &rows)
{
    QStringList result;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        result << map.value(key("remote_id")).toString() + QLatin1Char(' ') + decoded(map.value(key("status")));
    }
    return result;
}

} // namespace

// The external link model against a devserver, signed in as lisi, whose links each test seeds.
class TestOutChainModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot ending in _data with the slot of the same name without the suffix and
    // runs that test once for each row. init() and cleanup() also run around each row, so rows
    // don't inherit each other's links.
    void loadPage_data();
    void loadPage();
    void extendThreeOf23ReloadsOnceAfterLastReply();
    void deleteOnlyLinkSendsNoGet();
    void newCodeShownOnlyWhenAccepted_data();
    void newCodeShownOnlyWhenAccepted();
    void slowDetailNeverShowsOnOtherRow();
    void changeCodeIgnoresStaleDetail();
    void changeCodeOfSelectedRow();
    void resetReportsEmptySelection_data();
    void resetReportsEmptySelection();
    void chainCodes();

private:
    // n links of lisi, oldest first; expireType 2 makes them 30-day links.
    QStringList seed(int count, int expireType = 1);
    QVariantList serverPage(int pageSize);
    QVariantMap serverDetail(const QString &linkId);
    bool loadAndWait(OutChainModel &model, int pageSize);
    bool openAndWait(OutChainModel &model, int row);
    void delay(const QString &path, const QString &method, int ms);

    // One server and one sign-in for all tests; whatever a test leaves on the server stays there
    // until init() clears it.
    SessionFixture _fixture;
};

void TestOutChainModel::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, which needs these types known to the
    // meta-type system before a spy records them.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(ColleagueUser), key(Password)));
}

// Faults go first, so that one left over can't affect the rest of the setup. If the final check
// fails, Qt Test skips the test function.
void TestOutChainModel::init()
{
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().admin(key("out_chain/clear"), {{key("user_id"), kUserId.toLongLong()}});
    QVERIFY(_fixture.server().resetRequestCounts());
}

// Runs after a failed test as well. A one-time fault whose request was never sent would otherwise
// still be waiting on the server.
void TestOutChainModel::cleanup()
{
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

QStringList TestOutChainModel::seed(int count, int expireType)
{
    const QVariantMap reply = _fixture.server().admin(
        key("out_chain"),
        {{key("user_id"), kUserId.toLongLong()}, {key("count"), count}, {key("expire_type"), expireType}});
    return reply.value(key("ids")).toStringList();
}

// Fetches the first page directly, bypassing the model, as the reference to compare rows with. It
// uses the same list route as the model, so the tests check the logged list requests before
// calling it.
QVariantList TestOutChainModel::serverPage(int pageSize)
{
    const QVariantMap reply = _fixture.server().signedJson(
        "GET", QStringLiteral("/pda/%1/out_chain/list?order_id=-1&page_size=%2").arg(kUserId).arg(pageSize), {},
        key(ColleagueUser), key(Password));
    return reply.value(key("chain_list")).toList();
}

QVariantMap TestOutChainModel::serverDetail(const QString &linkId)
{
    const QVariantMap reply =
        _fixture.server().signedJson("GET", QStringLiteral("/pda/%1/out_chain/%2/detail").arg(kUserId, linkId), {},
                                     key(ColleagueUser), key(Password));
    return reply.value(key("chain_info")).toMap();
}

// Returns a bool instead of checking by itself: a failed QVERIFY only leaves the function it
// stands in, so the caller has to wrap this call for the test to stop. An empty list counts as
// failure, so links must be seeded first.
bool TestOutChainModel::loadAndWait(OutChainModel &model, int pageSize)
{
    model.loadPage(8, false, pageSize);
    return QTest::qWaitFor([&] { return !model.isBusy(); }, kWaitMs) && !model.rows().isEmpty();
}

// The row must be one that is already loaded, since the wait ends when the details carry that
// row's remote_id.
bool TestOutChainModel::openAndWait(OutChainModel &model, int row)
{
    model.loadDetail(model.index(row, 0));
    const QString id = model.rows().value(row).toMap().value(key("remote_id")).toString();
    return QTest::qWaitFor([&] { return model.currentDetail().value(key("remote_id")).toString() == id; }, kWaitMs);
}

// Holds back the reply to one matching request only; with times set to 1, later requests to the
// same path are answered normally.
void TestOutChainModel::delay(const QString &path, const QString &method, int ms)
{
    _fixture.server().admin(key("fault"), {{key("path"), path}, {key("method"), method}, {key("delay_ms"), ms},
                                           {key("times"), 1}});
}

void TestOutChainModel::loadPage_data()
{
    QTest::addColumn<int>("seeded");
    QTest::addColumn<int>("preload");  // page size loaded first; 0: nothing
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("queries");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("nextPage");

    const QString first10 = key("order_id=-1&page_size=10");
    QTest::newRow("7 links loaded, reload") << 7 << 10 << key("reload") << QStringList{first10} << 7 << false;
    QTest::newRow("23 links loaded, reload")
        << 23 << 23 << key("reload") << QStringList{key("order_id=-1&page_size=23")} << 23 << false;
    // With no next page there is nothing to continue from, so the append is expected to ask for
    // the first page again and end with one row, not two.
    QTest::newRow("append with one row and no next page")
        << 1 << 10 << key("append") << QStringList{first10} << 1 << false;
    QTest::newRow("a second call while loading") << 3 << 0 << key("twice") << QStringList{first10} << 3 << false;
    QTest::newRow("empty chain_list keeps the rows") << 3 << 10 << key("cleared") << QStringList{first10} << 3 << false;
    // Ten of the 15 links are loaded, yet 11 rows are expected: rowCount() includes one extra row
    // while a next page exists, and rows() holds only the links.
    QTest::newRow("10 links with a next page") << 15 << 0 << key("reload") << QStringList{first10} << 11 << true;
    QTest::newRow("page size 0") << 3 << 10 << key("zero") << QStringList() << 0 << false;
}

void TestOutChainModel::loadPage()
{
    QFETCH(int, seeded);
    QFETCH(int, preload);
    QFETCH(QString, call);
    QFETCH(QStringList, queries);
    QFETCH(int, rows);
    QFETCH(bool, nextPage);

    seed(seeded);
    OutChainModel model;
    if (preload > 0)
        QVERIFY(loadAndWait(model, preload));
    QVERIFY(_fixture.server().resetRequestCounts());
    QSignalSpy clears(&model, &OutChainModel::clearSelections);

    if (call == QLatin1String("reload")) {
        model.reload(8, false);
    } else if (call == QLatin1String("append")) {
        model.loadPage(8, true, 10);
    } else if (call == QLatin1String("twice")) {
        // The slow reply keeps the first load in flight, so the second call finds the model busy.
        // The expected single query shows that the second call is dropped, not queued.
        delay(QStringLiteral("/pda/%1/out_chain/list").arg(kUserId), key("GET"), 1500);
        model.loadPage(8, false, 10);
        QVERIFY(model.isBusy());
        model.loadPage(8, false, 10);
    } else if (call == QLatin1String("cleared")) {
        _fixture.server().admin(key("out_chain/clear"), {{key("user_id"), kUserId.toLongLong()}});
        model.reload(8, false);
    } else if (call == QLatin1String("zero")) {
        model.loadPage(8, false, 0);
        // Checked before any waiting, so the signal has to come from within loadPage() itself. No
        // request is expected for this row of the table.
        QCOMPARE(clears.count(), 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    QCOMPARE(_fixture.server().requestQueries(kListRoute), queries);
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(model.hasNextPage(), nextPage);
    // The emptied server has nothing to compare with the three rows the model keeps, so that case
    // is left out. Otherwise the reference page has the size that was loaded: 23 after a preload
    // of 23, and 10 when nothing was preloaded.
    if (call != QLatin1String("cleared") && rows > 0)
        QCOMPARE(idsAndStatus(model.rows()), idsAndStatus(serverPage(qMax(10, preload))));
}

void TestOutChainModel::extendThreeOf23ReloadsOnceAfterLastReply()
{
    const QStringList ids = seed(23, 2);
    OutChainModel model;
    QVERIFY(loadAndWait(model, 23));
    const QString firstRowId = model.rows().value(0).toMap().value(key("remote_id")).toString();
    QVERIFY(_fixture.server().resetRequestCounts());
    // The first row's extension answers last: the reload must wait for it.
    delay(QStringLiteral("/pda/%1/out_chain/%2").arg(kUserId, firstRowId), key("PUT"), 1000);
    QSignalSpy successes(&model, &OutChainModel::operationSuccess);

    model.extendLinks({model.index(0, 0), model.index(1, 0), model.index(2, 0)});
    QVERIFY(model.isBusy());
    // One success is expected per link, and the model must stay busy until the reload after the
    // last of them is done; waiting for the successes alone could end before the new rows arrive.
    QTRY_VERIFY_WITH_TIMEOUT(successes.count() == 3 && !model.isBusy(), kWaitMs);

    QCOMPARE(_fixture.server().requestCount(kWriteRoute), 3);
    // A reload after each reply would log three queries here. The page size of 23 also shows that
    // the reload covers all loaded rows instead of falling back to 10.
    QCOMPARE(_fixture.server().requestQueries(kListRoute), QStringList{key("order_id=-1&page_size=23")});
    QCOMPARE(idsAndStatus(model.rows()), idsAndStatus(serverPage(23)));
    // The links were seeded with 30 days, and the extension adds 30 more, so the reloaded first
    // row has to read 60 days.
    QCOMPARE(decoded(model.rows().value(0).toMap().value(key("status"))), key("60天后过期"));
}

void TestOutChainModel::deleteOnlyLinkSendsNoGet()
{
    seed(1);
    OutChainModel model;
    QVERIFY(loadAndWait(model, 10));
    QVERIFY(_fixture.server().resetRequestCounts());
    QSignalSpy clears(&model, &OutChainModel::clearSelections);
    QSignalSpy deleted(&model, &OutChainModel::deleteSuccess);

    model.deleteLinks({model.index(0, 0)});
    QTRY_VERIFY_WITH_TIMEOUT(deleted.count() == 1 && !model.isBusy(), kWaitMs);

    QCOMPARE(model.rowCount(), 0);
    QVERIFY(clears.count() >= 1);
    // Once the only row is gone the model already knows the list is empty, so no reload is
    // expected. The count is read before serverPage() sends a list request of its own.
    QCOMPARE(_fixture.server().requestCount(kListRoute), 0);
    QVERIFY(serverPage(10).isEmpty());
}

void TestOutChainModel::newCodeShownOnlyWhenAccepted_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("accepted") << false;
    QTest::newRow("refused") << true;
}

void TestOutChainModel::newCodeShownOnlyWhenAccepted()
{
    QFETCH(bool, refused);
    seed(2);
    OutChainModel model;
    QVERIFY(loadAndWait(model, 10));
    QVERIFY(openAndWait(model, 0));
    const QString linkId = model.currentDetail().value(key("remote_id")).toString();
    const QString oldCode = model.currentDetail().value(key("chain_code")).toString();
    if (refused) {
        // Makes the server refuse just the next PUT on this link, so the later detail request
        // still returns the code the server really holds.
        _fixture.server().admin(key("fault"), {{key("path"), QStringLiteral("/pda/%1/out_chain/%2").arg(kUserId, linkId)},
                                               {key("method"), key("PUT")}, {key("result"), 4000}, {key("times"), 1}});
    }
    QSignalSpy successes(&model, &OutChainModel::operationSuccess);
    QSignalSpy failures(&model, &OutChainModel::modelDidFailLoad);
    QStringList shownCodes; // every code the row showed, from the moment of the press
    // Rows are inserted again whenever the model rebuilds them, so this records what a view would
    // display at each rebuild. Checking only the final code would miss a new one shown briefly and
    // then taken back after the refusal.
    connect(&model, &OutChainModel::rowsInserted, this,
            [&] { shownCodes << model.currentDetail().value(key("chain_code")).toString(); });

    model.changeChainCode();
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    const QString serverCode = serverDetail(linkId).value(key("chain_code")).toString();
    const QString shown = model.currentDetail().value(key("chain_code")).toString();
    QCOMPARE(shown, serverCode);
    if (refused) {
        QCOMPARE(shown, oldCode);
        for (const QString &code : qAsConst(shownCodes))
            QCOMPARE(code, oldCode);
        QCOMPARE(successes.count(), 0);
        QCOMPARE(failures.count(), 1);
    } else {
        QVERIFY(shown != oldCode);
        QCOMPARE(successes.count(), 1);
        QCOMPARE(failures.count(), 0);
    }
}

void TestOutChainModel::slowDetailNeverShowsOnOtherRow()
{
    seed(2);
    OutChainModel model;
    QVERIFY(loadAndWait(model, 10));
    const QString idA = model.rows().value(0).toMap().value(key("remote_id")).toString();
    const QString idB = model.rows().value(1).toMap().value(key("remote_id")).toString();
    delay(QStringLiteral("/pda/%1/out_chain/%2/detail").arg(kUserId, idA), key("GET"), 1500);
    // Which link's details each showing of the rows carried, and on which row.
    QList<QPair<int, QString>> shown;
    connect(&model, &OutChainModel::rowsInserted, this, [&] {
        shown << qMakePair(model.currentRow(), model.currentDetail().value(key("remote_id")).toString());
    });

    // Both requests are sent without waiting in between. The second link's reply overtakes the
    // first one's, which arrives about 1.5 seconds later, when row 1 is already current.
    model.loadDetail(model.index(0, 0));
    model.loadDetail(model.index(1, 0));
    QTRY_COMPARE_WITH_TIMEOUT(model.currentDetail().value(key("remote_id")).toString(), idB, kWaitMs);
    QTest::qWait(2500); // past the slow reply of the first link

    QCOMPARE(model.currentRow(), 1);
    QCOMPARE(model.currentDetail().value(key("remote_id")).toString(), idB);
    // The first link's details may appear while row 0 is current; only the pairing of row 1 with
    // the first link's id is wrong.
    for (const auto &entry : qAsConst(shown))
        QVERIFY2(entry.first != 1 || entry.second != idA, "the second row showed the first link's details");
}

void TestOutChainModel::changeCodeIgnoresStaleDetail()
{
    seed(2);
    OutChainModel model;
    QVERIFY(loadAndWait(model, 10));
    QVERIFY(openAndWait(model, 0));
    const QString idA = model.currentDetail().value(key("remote_id")).toString();
    const QString codeA = model.currentDetail().value(key("chain_code")).toString();
    QVERIFY(_fixture.server().resetRequestCounts());

    // The model now has row 1 current while the details it last received belong to row 0. Changing
    // the code from those details would rewrite the wrong link, so no request may go out.
    model.setCurrentRow(1); // a row whose details never came
    model.changeChainCode();
    QVERIFY(!model.isBusy());
    // Gives a wrongly sent request time to reach the server, without which a count of zero would
    // prove little.
    QTest::qWait(300);

    QCOMPARE(_fixture.server().requestCount(kWriteRoute), 0);
    QCOMPARE(serverDetail(idA).value(key("chain_code")).toString(), codeA);
}

// A link selected without being opened still gets a new code; the open link's details stay.
void TestOutChainModel::changeCodeOfSelectedRow()
{
    seed(2);
    OutChainModel model;
    QVERIFY(loadAndWait(model, 10));
    QVERIFY(openAndWait(model, 0));
    const QString idA = model.currentDetail().value(key("remote_id")).toString();
    const QString codeA = model.currentDetail().value(key("chain_code")).toString();
    const QString idB = model.rows().value(1).toMap().value(key("remote_id")).toString();
    const QString codeB = serverDetail(idB).value(key("chain_code")).toString();
    QVERIFY(_fixture.server().resetRequestCounts());

    // Passing an index names the link directly, so neither the current row nor the open details
    // decide which one is written. The checks below confirm that only the second link changed.
    model.changeChainCode(model.index(1, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), kWaitMs);

    QCOMPARE(_fixture.server().requestCount(kWriteRoute), 1);
    const QString newCodeB = serverDetail(idB).value(key("chain_code")).toString();
    QVERIFY(newCodeB != codeB);
    QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{4}$")).match(newCodeB).hasMatch());
    QCOMPARE(serverDetail(idA).value(key("chain_code")).toString(), codeA);
    QCOMPARE(model.currentDetail().value(key("chain_code")).toString(), codeA);
}

void TestOutChainModel::resetReportsEmptySelection_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("reload") << key("reload");
    QTest::newRow("detail arrives, selection kept") << key("detail");
    QTest::newRow("new code accepted, selection kept") << key("code");
    QTest::newRow("next page appended, selection kept") << key("append");
    QTest::newRow("extend ends, selection kept") << key("extend");
    QTest::newRow("extend ends beside a new link") << key("extend, new link");
    QTest::newRow("delete ends") << key("delete");
}

void TestOutChainModel::resetReportsEmptySelection()
{
    QFETCH(QString, action);
    // Three links more than the page of 10, so that the append case has a next page to fetch.
    seed(13);
    OutChainModel model;
    QVERIFY(loadAndWait(model, 10));
    // Opened before the spies exist, so the reset this causes isn't counted. The open row is
    // needed for the final check that it has been closed.
    if (action == key("extend, new link"))
        QVERIFY(openAndWait(model, 1));
    QSignalSpy resets(&model, &OutChainModel::modelReset);
    QSignalSpy clears(&model, &OutChainModel::clearSelections);

    if (action == QLatin1String("reload")) {
        model.reload(8, false);
    } else if (action == QLatin1String("detail")) {
        QVERIFY(openAndWait(model, 1));
    } else if (action == QLatin1String("code")) {
        QVERIFY(openAndWait(model, 1));
        model.changeChainCode();
    } else if (action == QLatin1String("append")) {
        model.loadPage(8, true, 10);
    } else if (action == key("extend")) {
        model.extendLinks({model.index(0, 0), model.index(2, 0)});
    } else if (action == key("extend, new link")) {
        model.extendLinks({model.index(0, 0), model.index(2, 0)});
        QCOMPARE(seed(1).size(), 1); // listed first when the extensions end
    } else {
        model.deleteLinks({model.index(1, 0)});
    }
    // At least one reset is required, or the comparison of clears with resets could pass as zero
    // against zero.
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy() && resets.count() > 0, kWaitMs);
    QTest::qWait(200); // a reload after the writes would reset once more

    QVERIFY(!model.isBusy());
    // An opened row, its new code, a next page and new dates show the same links: the views
    // keep what is selected.
    const bool sameLinks = QStringList{key("detail"), key("code"), key("append"), key("extend")}.contains(action);
    // When the links may differ, each reset has to be matched by exactly one clearSelections; when
    // they are the same, none may be sent, or the views would drop their selection.
    QCOMPARE(clears.count(), sameLinks ? 0 : resets.count());
    // Other links in the rows: none of them is open.
    if (action == key("extend, new link"))
        QVERIFY(model.currentRow() == -1 && model.currentDetail().isEmpty());
}

void TestOutChainModel::chainCodes()
{
    const QRegularExpression fourLetters(QStringLiteral("^[a-z]{4}$"));
    QSet<QString> distinct;
    for (int i = 0; i < 200; ++i) {
        const QString code = generateChainCode();
        QVERIFY2(fourLetters.match(code).hasMatch(), qPrintable(code));
        distinct.insert(code);
    }
    // Repeats among the 200 codes are allowed; this only rules out a generator that returns one
    // constant code.
    QVERIFY(distinct.size() > 1);

    // Two processes must not draw the same sequence (a generator seeded alike would).
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/print_chain_codes");
    QStringList outputs;
    for (int run = 0; run < 2; ++run) {
        QProcess process;
        process.start(helper, QStringList());
        QVERIFY(process.waitForFinished(kWaitMs));
        QCOMPARE(process.exitCode(), 0);
        outputs << QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        // Each run prints eight codes separated by spaces. Comparing whole lines makes a chance
        // match far less likely than comparing a single code.
        QCOMPARE(outputs.last().split(QLatin1Char(' ')).size(), 8);
    }
    QVERIFY(outputs.at(0) != outputs.at(1));
}

// The moc output is included after this because the Q_OBJECT class is defined in a source file,
// not a header; without it the class's meta-object code would be missing at link time.
QTEST_MAIN(TestOutChainModel)
#include "tst_outchainmodel.moc"
