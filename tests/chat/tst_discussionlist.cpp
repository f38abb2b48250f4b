/*
 * Drives the discussion list model, its table view and the contact tree against one devserver
 * process that stays up, with demo signed in, for the whole run. A test prepares the server's next
 * reply with a one-shot fault, or leaves the seeded data in place, then triggers a load or search
 * and waits for the model's finish signal. Results are read back through item roles, row widgets
 * and signal spies. Mouse and tool tip events are sent straight to the widgets, so hover results
 * can be checked on the next statement. Because the server is shared, faults are cleared after
 * each test, and request counts are reset before a test relies on them.
 */
#include "ContectorTreeView.h"
#include "DiscussionModel.h"
#include "DiscussionTableView.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "ORGTreeModel.h"
#include "RichTextHelpers.h"
#include "SessionFixture.h"

#include <QBrush>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace DemoAccounts;

namespace {

// Upper limit for one wait. It must stay well above kDelayMs, or a reply delayed on purpose would
// look like a timeout.
const int kWaitMs = 20000;
// How long a delayed reply is held back: long enough for the test to ask again while the first
// request is still pending.
const int kDelayMs = 1500;
// Lists and searches are both counted under this one route, so a count covers whichever of the two
// a test sends.
const QString kListRoute = QStringLiteral("GET /pda/{uid}/discussion");

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A minimal record as the server would list it. The owner is demo in each record, so tests vary
// just id, name and type.
QVariantMap discussion(const QString &id, const QString &name, int type)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("type"), type},
            {QStringLiteral("owner_id"), QString::fromLatin1(DemoUserId)}};
}

// Built from the signed-in user's id, so it gives the right path only after initTestCase has
// signed in.
QString listPath()
{
    return QStringLiteral("/pda/%1/discussion").arg(gAppCurrentUserId());
}

// The reply of the next list or search request.
void cannedList(DevServerProcess &server, const QVariantList &discussions)
{
    // "times" 1 lets one request use up the fault; the request after it gets the server's own
    // answer again. A failed check here returns from this helper only, and the calling test runs
    // on.
    QCOMPARE(server
                 .admin(QStringLiteral("fault"), {{"path", listPath()}, {"method", "GET"}, {"result", 200},
                                                   {"fields", QVariantMap{{"discussions", discussions}}}, {"times", 1}})
                 .value("result")
                 .toInt(),
             200);
}

// The next list or search request answered late.
void delayedList(DevServerProcess &server, int result = 0)
{
    // With result 0 the fault only delays, and the real reply arrives late. Any other value is
    // also sent as the reply's result, which makes the delayed load fail.
    QVariantMap fault{{"path", listPath()}, {"method", "GET"}, {"delay_ms", kDelayMs}, {"times", 1}};
    if (result)
        fault.insert(QStringLiteral("result"), result);
    QCOMPARE(server.admin(QStringLiteral("fault"), fault).value("result").toInt(), 200);
}

// The spy exists before the request is made, so a finish signal sent during ask() is not lost; the
// isEmpty() check then accepts it although wait() saw nothing new. A load that reports failure
// instead of finishing gives false after the full kWaitMs.
bool waitForReply(DiscussionModel &model, const std::function<void()> &ask)
{
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    ask();
    return finished.wait(kWaitMs) || !finished.isEmpty();
}

// Reads the names from the records and not from the display role, which is empty for discussions
// in list mode.
QStringList names(const QAbstractItemModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data(ItemDataRole::RowMap).toMap().value("name").toString();
    return result;
}

// Gives -1 when no row has the name, and the first row when several do. Callers check for a value
// above 0, which also rules out the create entry.
int rowNamed(const QAbstractItemModel &model, const QString &name)
{
    return names(model).indexOf(name);
}

// An invalid colour stands for "no tint", so callers can compare with QColor() directly.
QColor backgroundOf(const QModelIndex &index)
{
    const QVariant brush = index.data(Qt::BackgroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

// Bringing both sides to one format makes the comparison depend on the pixels and not on how each
// pixmap is stored. Two missing pixmaps would compare equal, so a caller must also check for null.
QImage imageOf(const QVariant &pixmap)
{
    return pixmap.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
}

// pos is in target's own coordinates. sendEvent runs the handlers before it returns, so no waiting
// is needed and the real cursor plays no part.
void sendMove(QWidget *target, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, target->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

// Delivers the tool tip request at once, without the hover delay a user would see; as above, pos
// is relative to target.
void sendToolTip(QWidget *target, const QPoint &pos)
{
    QHelpEvent help(QEvent::ToolTip, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &help);
}

// The chat page's list as the main window builds it: the view over a list-mode model that
// loads the seeded discussions of demo.
struct ListPage
{
    ListPage()
        : model(DiscussionModel::ListMode)
    {
        view.horizontalHeader()->hide();
        view.verticalHeader()->hide();
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setModel(&model);
        // Tall enough for the seeded rows without scrolling: one selected row of 50 px and four of
        // 30 px take 170 px, so each row has a usable visualRect.
        view.resize(213, 400);
        view.show();
    }

    QWidget *rowWidget(int row) const { return view.indexWidget(model.index(row, 0)); }
    QLabel *nameLabel(int row) const
    {
        // The label's object name carries its row number, for example nameLabel2, so finding it
        // also proves that the widget was built for that row.
        QWidget *widget = rowWidget(row);
        return widget ? widget->findChild<QLabel *>(QStringLiteral("nameLabel%1").arg(row)) : nullptr;
    }
    QLabel *iconLabel(int row) const
    {
        QWidget *widget = rowWidget(row);
        if (!widget)
            return nullptr;
        // The icon label is recognised by having no object name. A second unnamed label in the row
        // widget, or a name given to the icon, would make this return the wrong label or null.
        for (QLabel *label : widget->findChildren<QLabel *>()) {
            if (label->objectName().isEmpty())
                return label;
        }
        return nullptr;
    }

    // Declared before the view so that it is built first and destroyed last; the view does not
    // outlive the model it shows.
    DiscussionModel model;
    DiscussionTableView view;
};

} // namespace

// The discussion list of the chat page against a devserver with demo signed in: the model's
// list and search replies, roles and reloads, the table's row widgets, hover and selection,
// and the hover-card requests of the table and of the contact tree.
class TestDiscussionList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void listReply_data();
    void listReply();
    void suffixAndToolTip_data();
    void suffixAndToolTip();
    void background_data();
    void background();
    void searchReplacesRunning();
    void loadDuringLoadSentOnce_data();
    void loadDuringLoadSentOnce();
    void containsDiscussion();
    void recordsFoundById();

    void press_data();
    void press();
    void hoverTint_data();
    void hoverTint();
    void hoverCard();
    void renameByIdKeepsSuffix();
    void contactTreeCard();

private:
    DevServerProcess &server() { return _fixture.server(); }
    // Loads the server's own list into a list-mode model. No fault for the list route may be
    // pending, or this load would use it up.
    void loadSeeded(DiscussionModel &model);

    // Shared by all test functions: the server process and the sign-in carry over from one to the
    // next.
    SessionFixture _fixture;
};

void TestDiscussionList::initTestCase()
{
    // The server has to run before anyone can sign in. If a check fails here, Qt Test skips the
    // test functions.
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
    QCOMPARE(gAppCurrentUserId(), QString::fromLatin1(DemoUserId));
}

void TestDiscussionList::cleanup()
{
    // A test that stopped early may leave a fault unused, and the next test's first list request
    // would then receive it.
    server().admin(QStringLiteral("fault/clear"));
    server().printLogTailIfTestFailed();
}

void TestDiscussionList::loadSeeded(DiscussionModel &model)
{
    QVERIFY(waitForReply(model, [&] { model.loadDiscussions(0); }));
    // The create entry plus four seeded discussions. Tests that address rows 1 to 3 directly rely
    // on this count.
    QCOMPARE(model.rowCount(), 5);
}

// Row 0 is the create entry whatever the server lists; the discussions follow in reply order.
void TestDiscussionList::listReply_data()
{
    QTest::addColumn<bool>("empty");
    QTest::newRow("seeded discussions") << false;
    QTest::newRow("no discussion") << true;
}

// Compares the model with what the server itself lists. The seeded case asks the server directly,
// so the expected order is taken from the reply and not written into the test.
void TestDiscussionList::listReply()
{
    QFETCH(bool, empty);
    QStringList expected;
    if (empty) {
        cannedList(server(), {});
    } else {
        const QVariantMap reply = server().signedJson("GET", listPath() + QStringLiteral("?type=3&order_id=&page_size=100&ids="),
                                                      {}, QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
        for (const QVariant &record : reply.value("discussions").toList())
            expected << record.toMap().value("name").toString();
        // Guards against an empty or failed reply, which would leave the expected list empty and
        // let a model without discussions pass.
        QVERIFY(expected.contains(utf8(ProductDiscussionName)));
        QVERIFY(expected.contains(utf8(OrganisationDiscussionName)));
    }
    expected.prepend(QStringLiteral("创建讨论组"));

    DiscussionModel model(DiscussionModel::ListMode);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVERIFY(waitForReply(model, [&] { model.loadDiscussions(0); }));
    QCOMPARE(names(model), expected);
    // All rows must be announced in one insertion. Its last row is the number of names minus one:
    // 4 for the five seeded rows, 0 when only the create entry exists.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), expected.size() - 1);

    const QModelIndex create = model.index(0, 0);
    // The create entry's record has a name and nothing else. Having no id is what keeps it apart
    // from real discussions in lookups by id.
    QCOMPARE(create.data(ItemDataRole::RowMap).toMap().keys(), QStringList{"name"});
    QCOMPARE(create.data(Qt::ToolTipRole).toString(), gAppToolTipFromPlainText(QStringLiteral("创建讨论组")));
    QCOMPARE(imageOf(create.data(ItemDataRole::RowIcon)),
             imageOf(QPixmap(QStringLiteral(":/images/im/create_discussion.png"))));
    // Without this the comparison above would also pass if the image resource were missing on both
    // sides.
    QVERIFY(!imageOf(create.data(ItemDataRole::RowIcon)).isNull());
    if (!empty) {
        const QModelIndex first = model.index(1, 0);
        QVERIFY(!first.data(ItemDataRole::RowId).toString().isEmpty());
        QCOMPARE(imageOf(first.data(ItemDataRole::RowIcon)), imageOf(QPixmap(QStringLiteral(":/images/im/discussion.png"))));
    }

    // A search without result leaves the search list empty without announcing rows.
    DiscussionModel search(DiscussionModel::SearchMode);
    QSignalSpy searchInserted(&search, &QAbstractItemModel::rowsInserted);
    QVERIFY(waitForReply(search, [&] { search.searchDiscussions(QStringLiteral("nothing-like-this")); }));
    // Search mode has no create entry, so an empty result means no rows at all.
    QCOMPARE(search.rowCount(), 0);
    QCOMPARE(searchInserted.count(), 0);
}

// Display text and tool tip by type and mode; names are plain text in the tool tips.
void TestDiscussionList::suffixAndToolTip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    // Held as QVariant so that a row can expect "no value", which is different from an empty
    // string.
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<QVariant>("toolTip");

    // The tags in the name would turn the text bold if a tool tip passed it on as rich text.
    const QString name = QStringLiteral("<b>周会</b>");
    const auto tip = [](const QString &text) { return QVariant(gAppToolTipFromPlainText(text)); };
    // The two numbers are mode and type. In list mode the display role stays empty, while the tool
    // tip carries the name and the type's suffix.
    QTest::newRow("list, ordinary") << 0 << 0 << name << QVariant() << tip(name + "(普通)");
    QTest::newRow("list, circle") << 0 << 10 << name << QVariant() << tip(name + "(群组)");
    QTest::newRow("list, organisation") << 0 << 11 << name << QVariant() << tip(name + "(组织)");
    QTest::newRow("list, other type") << 0 << 5 << name << QVariant() << tip(name);
    QTest::newRow("search, ordinary") << 1 << 0 << name << QVariant(name + "(普通)") << tip(name + "(普通)");
    QTest::newRow("search, circle") << 1 << 10 << name << QVariant(name + "(群组)") << tip(name + "(群组)");
    QTest::newRow("search, organisation") << 1 << 11 << name << QVariant(name + "(组织)") << tip(name + "(组织)");
    // A type without a suffix gives neither text nor tool tip in search mode, whereas list mode
    // still shows the bare name as tool tip.
    QTest::newRow("search, other type") << 1 << 5 << name << QVariant() << QVariant();
    // Forty wide characters exceed the 130 px limit. The name is shortened before the suffix is
    // added, so the type stays readable, and the tool tip keeps the full name. The expected text
    // is computed with the list's font because the cut depends on its metrics.
    const QString longName(40, QChar(0x8BA8));
    QTest::newRow("search, long name") << 1 << 10 << longName
                                       << QVariant(QFontMetrics(DiscussionModel::listFont())
                                                       .elidedText(longName, Qt::ElideRight, 130)
                                                   + "(群组)")
                                       << tip(longName + "(群组)");
}

void TestDiscussionList::suffixAndToolTip()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QVariant, display);
    QFETCH(QVariant, toolTip);

    cannedList(server(), {discussion(QStringLiteral("51"), name, type)});
    DiscussionModel model(mode);
    QVERIFY(waitForReply(model, [&] {
        if (mode == DiscussionModel::ListMode)
            model.loadDiscussions(0);
        else
            model.searchDiscussions(QStringLiteral("x"));
    }));
    // The single discussion sits below the create entry in list mode, at row 1, and at row 0 in a
    // search.
    const QModelIndex index = model.index(mode == DiscussionModel::ListMode ? 1 : 0, 0);
    QCOMPARE(index.data(ItemDataRole::RowId).toString(), QStringLiteral("51"));
    QCOMPARE(index.data(Qt::DisplayRole), display);
    QCOMPARE(index.data(Qt::ToolTipRole), toolTip);
    if (display.isValid())
        QVERIFY(display.toString().endsWith(DiscussionModel::typeSuffix(uint(type))));
}

// The selected discussion is tinted darker than the row under the mouse.
void TestDiscussionList::background_data()
{
    QTest::addColumn<QString>("selectedId");
    QTest::addColumn<int>("hoverRow");
    QTest::addColumn<QStringList>("colours"); // rows 1 and 2

    // Row -1 means the mouse is over no row; an empty colour string means no tint.
    QTest::newRow("neither") << QString() << -1 << QStringList{QString(), QString()};
    QTest::newRow("selected") << QStringLiteral("62") << -1 << QStringList{QString(), "#95c8fd"};
    QTest::newRow("hovered") << QString() << 1 << QStringList{"#dbeefa", QString()};
    QTest::newRow("selected and another hovered") << QStringLiteral("62") << 1 << QStringList{"#dbeefa", "#95c8fd"};
    // When both apply to one row, the selection colour wins over the hover colour.
    QTest::newRow("selected row hovered") << QStringLiteral("62") << 2 << QStringList{QString(), "#95c8fd"};
}

void TestDiscussionList::background()
{
    QFETCH(QString, selectedId);
    QFETCH(int, hoverRow);
    QFETCH(QStringList, colours);

    cannedList(server(), {discussion("61", "甲", 0), discussion("62", "乙", 10)});
    DiscussionModel model(DiscussionModel::ListMode);
    QVERIFY(waitForReply(model, [&] { model.loadDiscussions(0); }));
    // The selected row number does not matter: the id does.
    model.setSelectedDiscussion(selectedId, 1, false);
    model.setHoverRow(hoverRow);
    for (int row = 1; row <= 2; ++row) {
        const QColor colour = backgroundOf(model.index(row, 0));
        // An invalid QColor still reports a name, that of black, so validity is tested before the
        // name is used. Row 1 maps to the first expected colour and row 2 to the second.
        QCOMPARE(colour.isValid() ? colour.name() : QString(), colours.at(row - 1));
    }
    QVERIFY(!backgroundOf(model.index(0, 0)).isValid());
}

// Only the newest search fills the rows, even when the older reply comes later.
void TestDiscussionList::searchReplacesRunning()
{
    QVERIFY(server().resetRequestCounts());
    // The delay applies to one request. The first search is held back while the second is answered
    // at once, which makes the replies arrive in reverse order.
    delayedList(server());
    DiscussionModel model(DiscussionModel::SearchMode);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    // The search text is handed over already percent-encoded, so the Chinese names must be encoded
    // by the caller.
    const auto encoded = [](const char *text) { return QString::fromLatin1(QUrl::toPercentEncoding(utf8(text))); };
    model.searchDiscussions(encoded(ProductDiscussionName));
    // The first search has reached the server (and waits there) before it is replaced.
    QTRY_COMPARE_WITH_TIMEOUT(server().requestCount(kListRoute), 1, kWaitMs);
    model.searchDiscussions(encoded(MarketDiscussionName));
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(names(model), QStringList{utf8(MarketDiscussionName)});
    // The replaced search's late reply (after its delay) changes nothing.
    QTest::qWait(kDelayMs + 1000);
    // One finish signal for two searches: the replaced one must end silently.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(names(model), QStringList{utf8(MarketDiscussionName)});
    // Both searches did reach the server, so the single signal above is not explained by a request
    // that was left out.
    QCOMPARE(server().requestCount(kListRoute), 2);
}

// Reloads asked while a load runs (after a create, a leave, a push) are sent once when it ends,
// whether it succeeded or failed.
void TestDiscussionList::loadDuringLoadSentOnce_data()
{
    // 0 keeps the server's real reply and only delays it; 5000 is a result the model has to report
    // as a failed load.
    QTest::addColumn<int>("firstResult");
    QTest::newRow("first load succeeds") << 0;
    QTest::newRow("first load fails") << 5000;
}

void TestDiscussionList::loadDuringLoadSentOnce()
{
    QFETCH(int, firstResult);
    DiscussionModel model(DiscussionModel::ListMode);
    // Filled before the counts are reset and the fault is set, so this first load is neither
    // counted nor allowed to use up the delay.
    loadSeeded(model);
    QVERIFY(server().resetRequestCounts());
    delayedList(server(), firstResult);

    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
    // The first call goes out and is held by the server. The two calls that follow arrive while it
    // runs and must merge into one further request, giving two in all.
    model.loadDiscussions(0);
    QVERIFY(model.isLoading());
    model.loadDiscussions(0);
    model.loadDiscussions(0);
    // Each load ends in one of the two signals, so the sum is 2 in both cases: two finishes, or
    // one failure followed by one finish.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), kWaitMs);
    QCOMPARE(failed.count(), firstResult ? 1 : 0);
    QCOMPARE(server().requestCount(kListRoute), 2);
    // The follow-up reload replaces the rows and does not append to them, and it also leaves a
    // full list after a failed first load.
    QCOMPARE(model.rowCount(), 5);
}

void TestDiscussionList::containsDiscussion()
{
    DiscussionModel model(DiscussionModel::ListMode);
    loadSeeded(model);
    // A missing name gives row -1 and therefore an invalid index with an empty id, which the next
    // check catches.
    const QString product = model.index(rowNamed(model, utf8(ProductDiscussionName)), 0).data(ItemDataRole::RowId).toString();
    QVERIFY(!product.isEmpty());
    QVERIFY(model.containsDiscussion(product));
    QVERIFY(!model.containsDiscussion(QStringLiteral("999999")));
    // The create entry has no id: a push without one names no discussion of the list.
    QVERIFY(!model.containsDiscussion(QString()));
    // Clearing removes the create entry too, and the ids are forgotten together with the rows.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.containsDiscussion(product));
}

// A new owner or name reaches the record with the index's id, also when the index comes from
// another list of the same discussions (the search results), where its row differs.
void TestDiscussionList::recordsFoundById()
{
    DiscussionModel list(DiscussionModel::ListMode);
    loadSeeded(list);
    DiscussionModel search(DiscussionModel::SearchMode);
    QVERIFY(waitForReply(search, [&] {
        search.searchDiscussions(QString::fromLatin1(QUrl::toPercentEncoding(utf8(MarketDiscussionName))));
    }));
    QCOMPARE(search.rowCount(), 1);
    // This index has row 0 in the search list, while row 0 of the other list is the create entry.
    // Code that used the row number and not the id would change the wrong record.
    const QModelIndex found = search.index(0, 0);
    const int row = rowNamed(list, utf8(MarketDiscussionName));
    QVERIFY(row > 0);
    // A copy of the records taken before the changes, to show below that the other rows stay
    // exactly as they were.
    const QVariantList before = [&] {
        QVariantList records;
        for (int r = 0; r < list.rowCount(); ++r)
            records << list.index(r, 0).data(ItemDataRole::RowMap);
        return records;
    }();

    list.changeAdminOkSlot(QStringLiteral("103"), found);
    list.renameDiscussion(QStringLiteral("市场讨论组二"), found);
    for (int r = 0; r < list.rowCount(); ++r) {
        const QVariantMap record = list.index(r, 0).data(ItemDataRole::RowMap).toMap();
        if (r != row) {
            QCOMPARE(record, before.at(r).toMap());
            continue;
        }
        QCOMPARE(record.value("owner_id").toString(), QStringLiteral("103"));
        QCOMPARE(record.value("name").toString(), QStringLiteral("市场讨论组二"));
    }
    // An index of no listed discussion (the create entry) changes nothing.
    list.changeAdminOkSlot(QStringLiteral("104"), list.index(0, 0));
    // Still just the name: no owner was written into the create entry.
    QCOMPARE(list.index(0, 0).data(ItemDataRole::RowMap).toMap().keys(), QStringList{"name"});
}

// Row 0 opens the create dialog without touching the selection; a discussion becomes the
// selected row, drawn 50 px high with a 40 px icon while the others are 30 px with 20 px.
void TestDiscussionList::press_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("create entry") << 0;
    QTest::newRow("discussion") << 2;
}

void TestDiscussionList::press()
{
    QFETCH(int, row);
    ListPage page;
    loadSeeded(page.model);
    // Row heights and icon sizes are read below, so the view must be on screen and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&page.view));
    // An open discussion first, then the press under test.
    page.view.selectDiscussion(page.model.index(3, 0));
    QCOMPARE(page.view.currentIndex().row(), 3);

    // Created after row 3 was selected, so it records the mouse click alone.
    QSignalSpy clicked(&page.view, &DiscussionTableView::itemClicked);
    QLabel *label = page.nameLabel(row);
    QVERIFY(label);
    // The click lands on a label inside the row widget and not on the view's own area; it must
    // still count as a click on that row.
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<QModelIndex>(), page.model.index(row, 0));

    // Pressing the create entry leaves the earlier selection at row 3; pressing row 2 moves it
    // there.
    const int selected = row == 0 ? 3 : row;
    QCOMPARE(page.view.currentIndex().row(), selected);
    QCOMPARE(page.model.selectedRow(), selected);
    QCOMPARE(backgroundOf(page.model.index(selected, 0)), QColor("#95c8fd"));
    // Just one row may be large. When row 2 is pressed, row 3 has to shrink back to 30 px with a
    // 20 px icon.
    for (int r = 0; r < page.model.rowCount(); ++r) {
        const bool big = r == selected;
        QCOMPARE(page.view.visualRect(page.model.index(r, 0)).height(), big ? 50 : 30);
        QCOMPARE(page.rowWidget(r)->height(), big ? 50 : 30);
        QVERIFY(page.iconLabel(r));
        QCOMPARE(page.iconLabel(r)->size(), big ? QSize(40, 40) : QSize(20, 20));
        QCOMPARE(page.iconLabel(r)->pixmap(Qt::ReturnByValue).size(), big ? QSize(40, 40) : QSize(20, 20));
    }
}

// The tint follows the row under the mouse over any part of the row widget.
void TestDiscussionList::hoverTint_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("free part of the row") << "row";
    QTest::newRow("name") << "name";
    QTest::newRow("icon") << "icon";
    QTest::newRow("list area") << "viewport";
}

void TestDiscussionList::hoverTint()
{
    QFETCH(QString, part);
    ListPage page;
    loadSeeded(page.model);
    QVERIFY(QTest::qWaitForWindowExposed(&page.view));

    // Row 2 comes first so that moving on to row 1 also proves that the old tint is removed.
    for (int row : {2, 1}) {
        QWidget *target = page.rowWidget(row);
        // Near the right edge at mid-height, a spot meant to lie beside the icon and the name. The
        // other cases replace both target and position, because each position is relative to its
        // own widget.
        QPoint pos(target->width() - 5, target->height() / 2);
        if (part == "name") {
            target = page.nameLabel(row);
            pos = target->rect().center();
        } else if (part == "icon") {
            target = page.iconLabel(row);
            pos = target->rect().center();
        } else if (part == "viewport") {
            target = page.view.viewport();
            pos = page.view.visualRect(page.model.index(row, 0)).center();
        }
        sendMove(target, pos);
        QCOMPARE(page.model.hoverRow(), row);
        for (int r = 1; r < page.model.rowCount(); ++r)
            QCOMPARE(backgroundOf(page.model.index(r, 0)), r == row ? QColor("#dbeefa") : QColor());
    }
}

// A tool tip over a discussion asks for the card of its row, none over the create entry;
// leaving the list clears the tint and asks to hide the card.
void TestDiscussionList::hoverCard()
{
    ListPage page;
    loadSeeded(page.model);
    QVERIFY(QTest::qWaitForWindowExposed(&page.view));
    QSignalSpy card(&page.view, &DiscussionTableView::showCardDlg);

    QLabel *create = page.nameLabel(0);
    sendMove(create, create->rect().center());
    sendToolTip(create, create->rect().center());
    // Over the create entry the table sends no signal at all, not even a request to hide.
    QCOMPARE(card.count(), 0);

    QLabel *name = page.nameLabel(2);
    sendMove(name, name->rect().center());
    sendToolTip(name, name->rect().center());
    QCOMPARE(card.count(), 1);
    QCOMPARE(card.at(0).at(0).value<QModelIndex>(), page.model.index(2, 0));
    // The card's position is the tool tip's position in global coordinates.
    QCOMPARE(card.at(0).at(1).toPoint(), name->mapToGlobal(name->rect().center()));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&page.view, &leave);
    QCOMPARE(card.count(), 2);
    // An invalid index is the request to hide the card. Leaving also puts the hover row back to
    // -1, which removes the tint.
    QVERIFY(!card.at(1).at(0).value<QModelIndex>().isValid());
    QCOMPARE(page.model.hoverRow(), -1);
    QVERIFY(!backgroundOf(page.model.index(2, 0)).isValid());
}

// A rename shows on the row with the discussion's id, elided before its type, as plain text.
void TestDiscussionList::renameByIdKeepsSuffix()
{
    ListPage page;
    loadSeeded(page.model);
    QVERIFY(QTest::qWaitForWindowExposed(&page.view));
    // The rename below gets its index from this search list, where the discussion has row 0 and
    // not its row in the table.
    DiscussionModel search(DiscussionModel::SearchMode);
    QVERIFY(waitForReply(search, [&] {
        search.searchDiscussions(QString::fromLatin1(QUrl::toPercentEncoding(utf8(CircleDiscussionName))));
    }));
    QCOMPARE(search.rowCount(), 1);
    const int row = rowNamed(page.model, utf8(CircleDiscussionName));
    QVERIFY(row > 0);
    QStringList before;
    for (int r = 0; r < page.model.rowCount(); ++r)
        before << page.nameLabel(r)->text();

    // Long enough to be shortened, and starting with tags to show that the label keeps them as
    // literal characters.
    const QString longName = QStringLiteral("<b>项目组</b>的很长很长很长很长的名字");
    page.view.updateDiscussionName(longName, search.index(0, 0));
    QLabel *label = page.nameLabel(row);
    QVERIFY(label->text().endsWith(QStringLiteral("…(群组)")));
    QVERIFY(label->text().startsWith(QStringLiteral("<b>项目组")));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Shortening affects the label only; the record keeps the full name.
    QCOMPARE(page.model.index(row, 0).data(ItemDataRole::RowMap).toMap().value("name").toString(), longName);
    for (int r = 0; r < page.model.rowCount(); ++r) {
        if (r != row)
            QCOMPARE(page.nameLabel(r)->text(), before.at(r));
    }
}

// The contact tree as the chat page builds it: moving over a department hides the card, a tool
// tip over a person asks for that person's card, one beside the row or over a department not.
void TestDiscussionList::contactTreeCard()
{
    // Declared before the model that is given its address, so it is destroyed after the model.
    QWidget page;
    ORGTreeModel model(&page, false, true);
    ContectorTreeView view;
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(213, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex friends = model.index(0, 0);
    // The friends arrive from the server after the model is built. The person's index is taken
    // only once rows exist, and the group is expanded so that the person has a visible rectangle.
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount(friends) > 0, kWaitMs);
    view.expand(friends);
    const QModelIndex person = model.index(0, 0, friends);
    QVERIFY(!person.data(ItemDataRole::PickerIsGroup).toBool());
    QVERIFY(friends.data(ItemDataRole::PickerIsGroup).toBool());
    const QRect personRect = view.visualRect(person);
    const QRect groupRect = view.visualRect(friends);
    QVERIFY(personRect.isValid() && groupRect.isValid());
    QSignalSpy card(&view, &ContectorTreeView::showCardDlg);

    sendMove(view.viewport(), groupRect.center());
    QCOMPARE(card.count(), 1);
    QVERIFY(!card.at(0).at(0).value<QModelIndex>().isValid());
    // A request to hide caused by a move carries an invalid index and the point (0, 0).
    QCOMPARE(card.at(0).at(1).toPoint(), QPoint(0, 0));
    sendMove(view.viewport(), personRect.center());
    // Moving over a person sends nothing, so the count stays at 1; a card is asked for by a tool
    // tip alone.
    QCOMPARE(card.count(), 1);

    struct Case { QPoint pos; bool shows; };
    // The second position is 2 px left of the person's rectangle at the same height: level with
    // the row but outside it.
    const QList<Case> cases{{personRect.center(), true},
                            {QPoint(personRect.left() - 2, personRect.center().y()), false},
                            {groupRect.center(), false}};
    for (const Case &c : cases) {
        card.clear();
        sendToolTip(view.viewport(), c.pos);
        // Unlike the table, the tree answers each tool tip with one signal. Where no person is
        // hit, the index is invalid but the global position is still passed.
        QCOMPARE(card.count(), 1);
        QCOMPARE(card.at(0).at(0).value<QModelIndex>(), c.shows ? person : QModelIndex());
        QCOMPARE(card.at(0).at(1).toPoint(), view.viewport()->mapToGlobal(c.pos));
    }

    card.clear();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    QCOMPARE(card.count(), 1);
    QVERIFY(!card.at(0).at(0).value<QModelIndex>().isValid());
}

// Creates the application object that widgets and pixmaps need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDiscussionList)
#include "tst_discussionlist.moc"
