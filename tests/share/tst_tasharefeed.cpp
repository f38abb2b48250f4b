/*
 * Tests the feed of received shares and the list of sharers through their models and the feed's
 * view, against a running devserver. Most feed tests queue a reply with forceFeed(), run one
 * request with loadFeed(), and then read the widgets the view placed on its rows, through
 * rowsShown() as text or itemRow() as label pointers. Clicks are imitated by emitting a label's
 * linkActivated() with the link taken from its own text, and spies catch what the view reports.
 * _fixture holds the one signed-in session; init() clears faults and request counts, so counts
 * start at zero for each data row.
 */
#include "OrderByTimesListModel.h"
#include "TAShareLabel.h"
#include "TAShareListView.h"
#include "TAShareResourceModel.h"

#include "AppPaths.h"
#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "RichTextHelpers.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "User.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 20000;
const QString kFeedRoute = QStringLiteral("GET /pda/{uid}/dynamic");
// The {rid} placeholder makes this count cover downloads of whichever file, so a test checks the
// total number of thumbnails fetched.
const QString kThumbRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download");
const QString kSharersRoute = QStringLiteral("GET /pda/{uid}/pc_received/show_time");

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// One "dynamic_info" item as the server sends it: a folder is opened under its own id, sent
// as "parent_folder_id"; a file under "file_id".
QVariantMap entry(const QString &remoteId, const QString &name, const QString &date, bool folder = false,
                  const QString &objectId = QString(), const QString &userId = QStringLiteral("102"),
                  const QString &userName = QStringLiteral("李四"), qint64 size = 1536)
{
    // A file gets "77" as its parent, which differs from the object ids the tests use, so opening
    // a file under the wrong field would show. The time of day is fixed: items differ by date
    // alone, and their order within a date is the order of the list.
    return {{key("remote_id"), remoteId},
            {key("user_id"), userId},
            {key("user_name"), userName},
            {key("create_timestamp"), QString(date + key(" 09:30:00"))},
            {key("obj_name"), name},
            {key("obj_type"), folder ? 1 : 0},
            {key("parent_folder_id"), folder ? objectId : key("77")},
            {key("file_id"), folder ? QString() : objectId},
            {key("file_size"), size}};
}

// Ids run from 1 to count behind the prefix: 10 entries with "p0-" have the remote ids p0-1 to
// p0-10, the last of which paging() expects as the continuation point. A count of 0 gives an empty
// page.
QVariantList entries(int count, const QString &prefix, const QString &date = key("2026-03-02"))
{
    QVariantList list;
    for (int i = 1; i <= count; ++i)
        list << entry(QStringLiteral("%1%2").arg(prefix).arg(i), QStringLiteral("%1-%2.txt").arg(prefix).arg(i), date);
    return list;
}

// Rendering the text tells escaping from markup: an escaped "<b>x</b>" comes back letter for
// letter, while real tags would vanish and leave "x".
QString plainText(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

// Takes the first link in single quotes. Without a match the result is an empty string, and a
// quote inside the link would cut it short, so the view must encode one.
QString hrefOf(const QLabel *label)
{
    return QRegularExpression(key("href='([^']*)'")).match(label->text()).captured(1);
}

QByteArray redPng()
{
    // Larger than the 47 px a row's picture may have, so it has to be scaled down, and of one
    // colour, so a single pixel is enough to recognise it.
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save() needs a device that is open for writing.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// QScrollBar::initStyleOption() is protected, so the fields are copied by hand. The style computes
// the handle's place from range, page step and position; a field left out would give a rectangle
// that differs from the drawn one.
QStyleOptionSlider sliderOption(const QScrollBar &bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return option;
}

// Where the bar's handle is drawn, in the view's coordinates, and whether it is the piece that
// stands out: darker on average than the rest of its groove, as a user reads a scroll bar.
struct ShownHandle
{
    // Both rectangles are as the style returns them, relative to the scroll bar; shownHandle()
    // adds the bar's origin only when it samples the grabbed picture.
    QRect handle;
    QRect groove;
    bool standsOut = false;
};

ShownHandle shownHandle(QAbstractScrollArea &view)
{
    const QScrollBar &bar = *view.verticalScrollBar();
    const QStyleOptionSlider option = sliderOption(bar);
    const QPoint origin = bar.mapTo(&view, QPoint(0, 0));
    ShownHandle shown;
    shown.handle = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    shown.groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    // The grab paints the view with its scroll bar, so the pixels judged below are what the style
    // really draws, not what the geometry promises.
    const QImage image = view.grab().toImage();
    qint64 inside = 0, insideCount = 0, outside = 0, outsideCount = 0;
    // QRect::bottom() and right() name the last pixel inside, hence the inclusive bounds.
    for (int y = shown.groove.top(); y <= shown.groove.bottom(); ++y) {
        for (int x = shown.groove.left(); x <= shown.groove.right(); ++x) {
            const int gray = qGray(image.pixel(origin + QPoint(x, y)));
            if (shown.handle.contains(x, y)) {
                inside += gray;
                ++insideCount;
            } else {
                outside += gray;
                ++outsideCount;
            }
        }
    }
    // The handle must be more than 16 gray levels darker on average. With 180 inside and 240
    // outside, 196 < 240 holds; with 230 inside, 246 < 240 does not. The counts are tested first,
    // so an empty handle or a handle filling the groove gives false instead of a division by zero.
    shown.standsOut = insideCount > 0 && outsideCount > 0 && inside / insideCount + 16 < outside / outsideCount;
    return shown;
}

// The parts of one item row of the feed.
struct ItemRow
{
    // The pointers belong to the view's row widgets and go stale when the rows are rebuilt. They
    // stay null for a row that is not an item.
    QLabel *sharer = nullptr;
    QLabel *picture = nullptr;
    TAShareLabel *item = nullptr;
};

} // namespace

// The shared-with-me feed and the sharers list, signed in as demo. The feed's pages are the
// devserver's own or, where a test needs exact dates, names or paging, forced replies of the
// feed's path (the fault injection's fields).
class TestTAShareFeed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void grouping_data();
    void grouping();
    void paging_data();
    void paging();
    void emptyPageKeepsRows();
    void thumbnails();
    void failedThumbnailStillRebuilds();
    void toolTipsAndOpening_data();
    void toolTipsAndOpening();
    void names_data();
    void names();
    void moreRow();
    void scrollBarFollowsTheView_data();
    void scrollBarFollowsTheView();
    void fromTheServer();
    void sharers_data();
    void sharers();
    void sharerSecondLoadWhileRunning();

private:
    // Queues one reply by default, so a test that loads again first forces the next page.
    void forceFeed(const QVariantList &items, bool hasNextPage, int times = 1);
    bool loadFeed(TAShareResourceModel &model, bool append);
    // "badge DATE" (with "rule " before it when a rule sits above), "item SHARER/NAME", "more".
    QStringList rowsShown(const TAShareListView &view, const TAShareResourceModel &model);
    ItemRow itemRow(const TAShareListView &view, const TAShareResourceModel &model, int row);

    SessionFixture _fixture;
    // Known only after sign-in, since the path contains the user's id; initTestCase() fills both.
    QString _feedPath;
    QString _userId;
};

void TestTAShareFeed::initTestCase()
{
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    // Lets the spies keep a tag_DYNAMIC argument, which the tests later take out with
    // value<tag_DYNAMIC>().
    qRegisterMetaType<tag_DYNAMIC>("tag_DYNAMIC");
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    _userId = key(DemoUserId);
    _feedPath = QStringLiteral("/pda/%1/dynamic").arg(_userId);
}

void TestTAShareFeed::init()
{
    _fixture.server().admin(key("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestTAShareFeed::cleanup()
{
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

// Replaces the items and the next-page flag of the feed's reply for the given number of requests.
// The rest of the request runs as usual, so the server still counts it and records its query.
void TestTAShareFeed::forceFeed(const QVariantList &items, bool hasNextPage, int times)
{
    _fixture.server().admin(
        key("fault"),
        {{key("path"), _feedPath},
         {key("method"), key("GET")},
         {key("result"), 200},
         {key("times"), times},
         {key("fields"), QVariantMap{{key("dynamic_info"), items}, {key("has_next_page"), hasNextPage}}}});
}

// Without append the page replaces the rows, with it the page continues them. The last argument is
// the page size that appears in the query.
bool TestTAShareFeed::loadFeed(TAShareResourceModel &model, bool append)
{
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.load(8, append, 10);
    // wait() misses a signal emitted inside load() itself and would then time out; the count
    // catches that case.
    return finished.wait(kWaitMs) || finished.count() == 1;
}

// Tells the kinds of row apart by their widgets, so the order of the tests matters: the more-row
// is a stacked widget, an item contains a TAShareLabel, and what is left counts as a date badge. A
// row without a widget becomes "none" and fails the comparison visibly.
QStringList TestTAShareFeed::rowsShown(const TAShareListView &view, const TAShareResourceModel &model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QWidget *widget = view.indexWidget(model.index(r, 0));
        if (!widget) {
            rows << key("none");
        } else if (qobject_cast<QStackedWidget *>(widget)) {
            rows << key("more");
        } else if (auto *item = widget->findChild<TAShareLabel *>()) {
            // The sharer's label has to be the first one found. Its fixed suffix is removed so
            // that the expected rows hold just the name.
            const QList<QLabel *> labels = widget->findChildren<QLabel *>();
            rows << key("item ") + plainText(labels.first()->text()).remove(key(" 分享了：")) + QLatin1Char('/')
                    + plainText(item->text());
        } else {
            // The rule is recognised by the exact style sheet text, so rewording that style in the
            // view, even by a blank, makes the "rule " prefix disappear here.
            const QString rule = widget->styleSheet() == key("border-top:1px solid #dfdfdf;") ? key("rule ") : QString();
            rows << rule + key("badge ") + widget->findChild<QLabel *>()->text();
        }
    }
    return rows;
}

// Returns null pointers for a row without a widget or without exactly three labels directly below
// it, so callers verify the parts before using them.
ItemRow TestTAShareFeed::itemRow(const TAShareListView &view, const TAShareResourceModel &model, int row)
{
    ItemRow parts;
    QWidget *widget = view.indexWidget(model.index(row, 0));
    if (!widget)
        return parts;
    // The position decides the role: sharer, picture, item. Labels nested deeper are left out so
    // they cannot shift it.
    const QList<QLabel *> labels = widget->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    if (labels.size() == 3) {
        parts.sharer = labels.at(0);
        parts.picture = labels.at(1);
        parts.item = qobject_cast<TAShareLabel *>(labels.at(2));
    }
    return parts;
}

void TestTAShareFeed::grouping_data()
{
    QTest::addColumn<QVariantList>("items");
    QTest::addColumn<bool>("hasNextPage");
    QTest::addColumn<QStringList>("rows");

    const QString later = key("2026-03-02");
    const QString earlier = key("2026-03-01");
    // Three items on two dates give five rows. The first badge has no rule above it, since a rule
    // only separates a group from the one before.
    QTest::newRow("two dates, newest first")
        << QVariantList{entry("3", "甲.txt", later), entry("2", "乙.txt", later), entry("1", "丙.txt", earlier)} << false
        << QStringList{"badge 2026-03-02", "item 李四/甲.txt", "item 李四/乙.txt", "rule badge 2026-03-01",
                       "item 李四/丙.txt"};
    // The dates order the groups; within a date the server's order stands.
    QTest::newRow("earlier date listed first")
        << QVariantList{entry("3", "丙.txt", earlier), entry("2", "甲.txt", later), entry("1", "乙.txt", later)}
        << true
        << QStringList{"badge 2026-03-02", "item 李四/甲.txt", "item 李四/乙.txt", "rule badge 2026-03-01",
                       "item 李四/丙.txt", "more"};
    QTest::newRow("one date") << QVariantList{entry("1", "甲.txt", later)} << false
                              << QStringList{"badge 2026-03-02", "item 李四/甲.txt"};
}

void TestTAShareFeed::grouping()
{
    QFETCH(QVariantList, items);
    QFETCH(bool, hasNextPage);
    QFETCH(QStringList, rows);

    TAShareResourceModel model(nullptr);
    TAShareListView view;
    // The view is attached before the load, and the rows are read right after the finish signal,
    // so their widgets must already exist at that moment.
    view.setModel(&model);
    forceFeed(items, hasNextPage);
    QVERIFY(loadFeed(model, false));
    QCOMPARE(rowsShown(view, model), rows);
}

void TestTAShareFeed::paging_data()
{
    QTest::addColumn<QList<int>>("pages"); // pages loaded before, the first replacing, the others continuing
    QTest::addColumn<bool>("append");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("itemsAfter"); // items held after the last page of 10 arrived

    QTest::newRow("more on an empty feed is a reload")
        << QList<int>{} << true << key("circle_id=1&find_type=1&order_id=-1&page_size=10") << 10;
    // An empty page with a next page shows the more-row alone: one row, still no continuation.
    QTest::newRow("more below one row is a reload")
        << QList<int>{0} << true << key("circle_id=1&find_type=1&order_id=-1&page_size=10") << 10;
    // The continuation starts behind the last item held, p0-10, and 10 new items join the 10 old
    // ones.
    QTest::newRow("more below a page continues it")
        << QList<int>{10} << true << key("circle_id=1&find_type=1&order_id=p0-10&page_size=10") << 20;
    // Three pages of 10 are on screen, so the reload asks for 30 in one request. The forced reply
    // still holds 10 items, and these replace the old ones, hence 10 afterwards.
    QTest::newRow("reload after three pages asks for all")
        << QList<int>{10, 10, 10} << false << key("circle_id=1&find_type=1&order_id=-1&page_size=30") << 10;
}

void TestTAShareFeed::paging()
{
    QFETCH(QList<int>, pages);
    QFETCH(bool, append);
    QFETCH(QString, query);
    QFETCH(int, itemsAfter);

    TAShareResourceModel model(nullptr);
    for (int p = 0; p < pages.size(); ++p) {
        // The first page replaces and the later ones append. Each is forced to announce a next
        // page, so that continuing stays possible.
        forceFeed(entries(pages.at(p), QStringLiteral("p%1-").arg(p)), true);
        QVERIFY(loadFeed(model, p > 0));
    }
    // Forgets the preparing loads, so that exactly one query, that of the load under test, is left
    // to compare.
    QVERIFY(_fixture.server().resetRequestCounts());
    forceFeed(entries(10, key("last-")), true);
    QVERIFY(loadFeed(model, append));

    QCOMPARE(_fixture.server().requestQueries(kFeedRoute), QStringList{query});
    // dynamicItems() also holds records that are not shares, such as the date badge; they have no
    // remote id and are skipped.
    int items = 0;
    for (const tag_DYNAMIC &record : model.dynamicItems())
        items += record.remote_id.isEmpty() ? 0 : 1;
    QCOMPARE(items, itemsAfter);
}

// Two items with a next page make four rows: badge, a1, a2, more. The empty last page must remove
// the more-row and nothing else, which leaves three records.
void TestTAShareFeed::emptyPageKeepsRows()
{
    TAShareResourceModel model(nullptr);
    TAShareListView view;
    view.setModel(&model);
    forceFeed(entries(2, key("a")), true);
    QVERIFY(loadFeed(model, false));
    const QStringList before = rowsShown(view, model);
    QCOMPARE(before.last(), key("more"));

    forceFeed({}, false);
    QVERIFY(loadFeed(model, true));
    QVERIFY(!model.hasNextPage());
    QCOMPARE(model.dynamicItems().size(), 3);
    QCOMPARE(rowsShown(view, model), before.mid(0, 3));
}

void TestTAShareFeed::thumbnails()
{
    const QString top = gAppCurrentUser()->syncDiskId();
    QVERIFY(!top.isEmpty());
    const QByteArray png = redPng();
    // The files really exist on the server, so a thumbnail request for one of them gets an actual
    // picture.
    const QString lower = _fixture.server().addFileWithVersions(top, key("a.png"), {png});
    const QString capitals = _fixture.server().addFileWithVersions(top, key("B.JPG"), {png});
    const QString bare = _fixture.server().addFileWithVersions(top, key("png"), {png});
    const QString text = _fixture.server().addFileWithVersions(top, key("c.txt"), {QByteArray("c")});
    QVERIFY(!lower.isEmpty() && !capitals.isEmpty() && !bare.isEmpty() && !text.isEmpty());

    TAShareResourceModel model(nullptr);
    TAShareListView view;
    view.setModel(&model);
    // Each rebuild of the rows is expected to insert once, so this count is the number of
    // rebuilds.
    QSignalSpy built(&model, &QAbstractItemModel::rowsInserted);
    const QString date = key("2026-03-02");
    forceFeed({entry("4", "a.png", date, false, lower), entry("3", "B.JPG", date, false, capitals),
               entry("2", "png", date, false, bare), entry("1", "c.txt", date, false, text)},
              false);
    QVERIFY(loadFeed(model, false));
    // The rows are built at the reply and once more when the last of the two thumbnails arrived.
    QTRY_COMPARE_WITH_TIMEOUT(built.count(), 2, kWaitMs);
    // Four files but two requests: "a.png" and the bare name "png" are fetched, "B.JPG" and
    // "c.txt" are not. The check on the name's end is thus case-sensitive and needs no dot.
    QCOMPARE(_fixture.server().requestCount(kThumbRoute), 2);

    const QStringList names{"a.png", "B.JPG", "png", "c.txt"};
    const QList<bool> thumbnailed{true, false, true, false};
    for (int i = 0; i < names.size(); ++i) {
        // Row 0 is the date badge, so item i is in row i + 1.
        const ItemRow row = itemRow(view, model, i + 1);
        QVERIFY(row.picture);
        const QImage picture = row.picture->pixmap(Qt::ReturnByValue).toImage();
        QVERIFY(picture.width() <= 47 && picture.height() <= 47);
        // A fetched thumbnail is red in its middle; the pictures shown for the other files must
        // not be.
        const bool red = picture.pixelColor(picture.width() / 2, picture.height() / 2) == QColor(Qt::red);
        QVERIFY2(red == thumbnailed.at(i), qPrintable(names.at(i)));
    }

    // A reload asks for none again: they are kept for the model's life.
    forceFeed({entry("4", "a.png", date, false, lower), entry("2", "png", date, false, bare)}, false);
    QVERIFY(loadFeed(model, false));
    // The count is still that of the first load: the reload shows the same two pictures without
    // downloading them.
    QCOMPARE(_fixture.server().requestCount(kThumbRoute), 2);
}

void TestTAShareFeed::failedThumbnailStillRebuilds()
{
    const QString top = gAppCurrentUser()->syncDiskId();
    const QString good = _fixture.server().addFileWithVersions(top, key("好.png"), {redPng()});
    const QString bad = _fixture.server().addFileWithVersions(top, key("坏.png"), {redPng()});
    QVERIFY(!good.isEmpty() && !bad.isEmpty());
    // The error is tied to the download path of one file, so the other thumbnail still arrives and
    // the batch has one success and one failure.
    _fixture.server().admin(key("fault"), {{key("path"), QStringLiteral("/pda/%1/fcommon/%2/download").arg(_userId, bad)},
                                           {key("method"), key("GET")},
                                           {key("result"), 4004}});

    TAShareResourceModel model(nullptr);
    TAShareListView view;
    view.setModel(&model);
    QSignalSpy built(&model, &QAbstractItemModel::rowsInserted);
    const QVariantList items{entry("2", "好.png", "2026-03-02", false, good), entry("1", "坏.png", "2026-03-02", false, bad)};
    forceFeed(items, false);
    QVERIFY(loadFeed(model, false));
    // The failed fetcher emits nothing; its end still lets the batch settle.
    QTRY_COMPARE_WITH_TIMEOUT(built.count(), 2, kWaitMs);
    QCOMPARE(_fixture.server().requestCount(kThumbRoute), 2);

    // The next reply does not ask for the failed one again, nor rebuild for it.
    forceFeed(items, false);
    QVERIFY(loadFeed(model, false));
    // Two builds from the first load and one from this reply. A renewed fetch would show up in the
    // request count that follows.
    QCOMPARE(built.count(), 3);
    QCOMPARE(_fixture.server().requestCount(kThumbRoute), 2);
}

void TestTAShareFeed::toolTipsAndOpening_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("openedId");

    // 1536 bytes are 1.5 K and appear as 1K, the fraction dropped. The date comes without its time
    // of day, and the folder's tip below has no size line.
    QTest::newRow("file") << entry("1", "报告.docx", "2026-03-02", false, "888", "102", "李四", 1536)
                          << key("名称：报告.docx\n大小：1K\n分享日期：2026-03-02") << key("888");
    // A folder is opened under its own id, which the server sends as "parent_folder_id".
    QTest::newRow("folder") << entry("1", "设计稿", "2026-03-01", true, "555")
                            << key("名称：设计稿\n分享日期：2026-03-01") << key("555");
}

void TestTAShareFeed::toolTipsAndOpening()
{
    QFETCH(QVariantMap, item);
    QFETCH(QString, toolTip);
    QFETCH(QString, openedId);

    TAShareResourceModel model(nullptr);
    TAShareListView view;
    view.setModel(&model);
    forceFeed({item}, false);
    QVERIFY(loadFeed(model, false));
    // Row 0 is the badge, so the single item is in row 1.
    const ItemRow row = itemRow(view, model, 1);
    QVERIFY(row.item);
    QCOMPARE(row.item->toolTip(), gAppToolTipFromPlainText(toolTip));

    QSignalSpy preview(&view, &TAShareListView::previewFile);
    // Emits the label's own signal with its own link, which is what a click on the text would do.
    emit row.item->linkActivated(hrefOf(row.item));
    QCOMPARE(preview.count(), 1);
    // For the file this must be 888 and not its parent 77; for the folder it is the id sent as the
    // parent.
    QCOMPARE(preview.at(0).at(0).value<tag_DYNAMIC>().obj_id, openedId);

    QSignalSpy menu(&view, &TAShareListView::taShareFileDownloadMenu);
    // The local and the global position differ on purpose: the menu has to be reported at the
    // global one, (40, 50).
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(40, 50));
    QApplication::sendEvent(row.item, &click);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.at(0).at(0).value<tag_DYNAMIC>().obj_id, openedId);
    QCOMPARE(menu.at(0).at(1).toPoint(), QPoint(40, 50));
}

// Names that could break the row's markup, its quoted link or the "id,name" text that
// rowLinkActivated reports.
void TestTAShareFeed::names_data()
{
    QTest::addColumn<QString>("sharerName");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<bool>("elided"); // the name is wider than 70 px in any font

    QTest::newRow("long sharer name") << key("一位名字特别特别长的同事甲乙丙丁戊己庚") << key("a.txt") << true;
    QTest::newRow("markup") << key("<b>x</b>") << key("<i>斜体</i>.txt") << false;
    QTest::newRow("quotes") << key("a\"b'c") << key("it's \"q\".txt") << false;
    QTest::newRow("comma") << key("c,d") << key("1,2.txt") << false;
}

void TestTAShareFeed::names()
{
    QFETCH(QString, sharerName);
    QFETCH(QString, itemName);
    QFETCH(bool, elided);

    TAShareResourceModel model(nullptr);
    TAShareListView view;
    view.setModel(&model);
    // The first item belongs to another sharer and has another name, so a link that leads to the
    // wrong record cannot pass.
    forceFeed({entry("9", "other.txt", "2026-03-02", false, "1", "103", "王五"),
               entry("8", itemName, "2026-03-02", false, "2", "105", sharerName)},
              false);
    QVERIFY(loadFeed(model, false));
    const ItemRow row = itemRow(view, model, 2);
    QVERIFY(row.sharer && row.item);

    // Shown literally, the sharer's name elided to 70 px when wider.
    const QString shownSharer = plainText(row.sharer->text()).remove(key(" 分享了："));
    const bool wide = view.fontMetrics().horizontalAdvance(sharerName) > 70;
    // Guards the data: a row meant to be elided must really exceed 70 px with the font in use, or
    // the branch below would go untested.
    QVERIFY(wide || !elided);
    if (wide) {
        // The text must end in the single ellipsis character, U+2026. Without it the rest has to
        // be a beginning of the real name.
        QVERIFY(shownSharer.endsWith(QChar(0x2026)));
        QVERIFY(sharerName.startsWith(shownSharer.chopped(1)));
        QVERIFY(view.fontMetrics().horizontalAdvance(shownSharer) <= 70);
    } else {
        QCOMPARE(shownSharer, sharerName);
    }
    QCOMPARE(plainText(row.item->text()), itemName);

    // The link is the row's record, and what it reports is built from that record.
    QSignalSpy sharer(&view, &TAShareListView::rowLinkActivated);
    emit row.sharer->linkActivated(hrefOf(row.sharer));
    QCOMPARE(sharer.count(), 1);
    // The full name is reported even when the row shows it shortened. With the name "c,d" the text
    // is "105,c,d", so only the first comma separates.
    QCOMPARE(sharer.at(0).at(0).toString(), key("105,") + sharerName);
    QSignalSpy preview(&view, &TAShareListView::previewFile);
    emit row.item->linkActivated(hrefOf(row.item));
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).value<tag_DYNAMIC>().obj_name, itemName);
}

void TestTAShareFeed::moreRow()
{
    TAShareResourceModel model(nullptr);
    TAShareListView view;
    // Fixed row heights make the feed overflow: a badge, 20 items and the more-row at 45 px need
    // about 990 px in a view 200 px high.
    view.setStyleSheet(key("QListView::item{height:45px;}"));
    view.resize(400, 200);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    forceFeed(entries(20, key("w")), true);
    QVERIFY(loadFeed(model, false));
    auto *more = qobject_cast<QStackedWidget *>(view.indexWidget(model.index(model.rowCount() - 1, 0)));
    QVERIFY(more);
    // Page 0 of the stack is the idle state; page 1 is shown once more items have been asked for.
    QCOMPARE(more->currentIndex(), 0);
    // The range is settled by a later layout pass, hence the wait. It must exceed built + 3, or
    // setValue() below would be clamped.
    QTRY_VERIFY(view.verticalScrollBar()->maximum() > 10);
    const int built = view.verticalScrollBar()->value();

    // The wheel past the end asks for more only when scrolled more than 2 since the rows were built.
    QSignalSpy wanted(&view, &TAShareListView::showMoreDynamic);
    // Moves the bar first and then sends one wheel notch downwards, so the view judges the
    // distance from the given position. The event goes to the view itself and is handled before
    // sendEvent() returns.
    auto turnWheel = [&view](int scrollValue) {
        view.verticalScrollBar()->setValue(scrollValue);
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    };
    // Exactly 2 is still too little, 3 is enough: the two calls pin both sides of the limit.
    turnWheel(built + 2);
    QCOMPARE(wanted.count(), 0);
    QCOMPARE(more->currentIndex(), 0);
    turnWheel(built + 3);
    QCOMPARE(wanted.count(), 1);
    QCOMPARE(more->currentIndex(), 1);

    // The button of the more-row asks too.
    more->setCurrentIndex(0);
    // The stack was put back to page 0 by hand, so that the switch to page 1 can be seen again.
    more->findChild<QPushButton *>()->click();
    QCOMPARE(wanted.count(), 2);
    QCOMPARE(more->currentIndex(), 1);
}

void TestTAShareFeed::scrollBarFollowsTheView_data()
{
    QTest::addColumn<int>("items");
    // A page and a row: the handle fills most of the bar, and only the handle may look like it.
    QTest::newRow("a row longer than the page") << 4;
    // 21 rows of 45 px are 945 px, nearly five times the view's height, which gives a short handle
    // and many wheel turns.
    QTest::newRow("five pages") << 20;
}

// The handle is at the top while the feed shows its top, moves down as the wheel scrolls the
// feed down, and is at the bottom at the feed's end.
void TestTAShareFeed::scrollBarFollowsTheView()
{
    QFETCH(int, items);
    TAShareResourceModel model(nullptr);
    TAShareListView view;
    view.setStyleSheet(key("QListView{background-color:#ffffff;} QListView::item{height:45px;}"));
    view.resize(400, 200);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    forceFeed(entries(items, key("s")), false);
    QVERIFY(loadFeed(model, false));
    QScrollBar *bar = view.verticalScrollBar();
    // The handle's geometry means something only once the bar is laid out and has a range.
    QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);

    QCOMPARE(bar->value(), 0);
    QCOMPARE(view.indexAt(QPoint(5, 5)).row(), 0);
    ShownHandle shown = shownHandle(view);
    QCOMPARE(shown.handle.top(), shown.groove.top());
    // Together with the line above: the handle touches the upper end of the groove but does not
    // fill it.
    QVERIFY(shown.handle.bottom() < shown.groove.bottom());
    QVERIFY2(shown.standsOut, "the handle at the top is not the piece that stands out");

    int lastValue = bar->value();
    int lastTopRow = 0;
    // The limit of 50 turns ends the loop if the bar stops short of its maximum; the comparison
    // after the loop then fails.
    for (int turn = 0; turn < 50 && bar->value() < bar->maximum(); ++turn) {
        // Sent to the viewport, where a real wheel event over the rows arrives, with a matching
        // global position.
        QWheelEvent wheel(QPointF(10, 10), view.viewport()->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        // A turn must move the bar and the rows alike, the topmost visible row by at least one, so
        // a bar that runs ahead of the content is noticed.
        QVERIFY(bar->value() > lastValue);
        QVERIFY(view.indexAt(QPoint(5, 5)).row() > lastTopRow);
        lastValue = bar->value();
        lastTopRow = view.indexAt(QPoint(5, 5)).row();
    }
    QCOMPARE(bar->value(), bar->maximum());
    const QRect lastRow = view.visualRect(model.index(model.rowCount() - 1, 0));
    // At the maximum the last row has to be visible down to its lower edge.
    QVERIFY(lastRow.bottom() < view.viewport()->height());
    shown = shownHandle(view);
    QCOMPARE(shown.handle.bottom(), shown.groove.bottom());
    QVERIFY(shown.handle.top() > shown.groove.top());
    QVERIFY2(shown.standsOut, "the handle at the bottom is not the piece that stands out");
}

// Shares of lisi and 王五 to demo, dated after everything the demo data holds, so they lead
// the feed and the sharers list.
void TestTAShareFeed::fromTheServer()
{
    DevServerProcess &server = _fixture.server();
    const QString lisiTop = ServerFolderModifier(server, key(ColleagueUserId)).syncDiskId();
    const QString wangTop = ServerFolderModifier(server, key(MultiUserIdMain)).syncDiskId();
    const QString folder = server.addFolder(lisiTop, key("服务器设计稿"));
    const QString lisiFile = server.addFileWithVersions(lisiTop, key("服务器接口.docx"), {QByteArray("x")});
    const QString wangFile = server.addFileWithVersions(wangTop, key("服务器报价.xlsx"), {QByteArray("y")});
    QVERIFY(!folder.isEmpty() && !lisiFile.isEmpty() && !wangFile.isEmpty());
    // True only when the server confirms with result 200. The key passed as kind decides whether a
    // folder or a file is shared.
    const auto share = [&](const char *kind, const QString &id, const char *time) {
        return server.admin(key("share"), {{key(kind), id}, {key("user_id"), key(DemoUserId)}, {key("share_time"), key(time)}})
            .value(key("result")).toInt() == 200;
    };
    QVERIFY(share("folder_id", folder, "2030-01-01 10:00:00"));
    QVERIFY(share("file_id", lisiFile, "2030-01-02 09:00:00"));
    QVERIFY(share("file_id", wangFile, "2030-01-02 11:00:00"));

    TAShareResourceModel model(nullptr);
    TAShareListView view;
    view.setModel(&model);
    QVERIFY(loadFeed(model, false));
    // Only the first five rows are compared, because the demo data's own shares follow. On
    // 2030-01-02 the share of 11:00 comes before that of 09:00, and the folder of the day before
    // gets its own badge.
    QCOMPARE(rowsShown(view, model).mid(0, 5),
             (QStringList{"badge 2030-01-02", "item 王五/服务器报价.xlsx", "item 李四/服务器接口.docx", "rule badge 2030-01-01",
                          "item 李四/服务器设计稿"}));
    QSignalSpy preview(&view, &TAShareListView::previewFile);
    // Rows 0 and 3 are badges, so the folder is in row 4.
    const ItemRow folderRow = itemRow(view, model, 4);
    emit folderRow.item->linkActivated(hrefOf(folderRow.item));
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).value<tag_DYNAMIC>().obj_id, folder);
    QVERIFY(preview.at(0).at(0).value<tag_DYNAMIC>().obj_type);

    // The most recent sharer first.
    OrderByTimesListModel sharers(nullptr);
    QSignalSpy finished(&sharers, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    sharers.load(8, false);
    QVERIFY(finished.wait(kWaitMs));
    QVERIFY(sharers.rowCount() >= 2);
    // The order follows the latest share of each sharer: 11:00 leads, 09:00 comes second.
    QCOMPARE(sharers.idAt(0), key(MultiUserIdMain));
    QCOMPARE(sharers.idAt(1), key(ColleagueUserId));
    QCOMPARE(sharers.nameAt(1), key("李四"));
}

void TestTAShareFeed::sharers_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("names");

    // A reply without the "users" field must empty the list, not leave the previous one standing.
    QTest::newRow("no users") << QVariantMap{} << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("blanks kept on screen, trimmed for lookup")
        << QVariantMap{{key("users"), QVariantList{QVariantMap{{key("id"), key(" 102 ")}, {key("name"), key(" 李四 ")}},
                                                   QVariantMap{{key("id"), key("103")}, {key("name"), key("王五")}}}}}
        << QStringList{" 李四 ", "王五"} << QStringList{"102", "103"} << QStringList{"李四", "王五"};
}

void TestTAShareFeed::sharers()
{
    QFETCH(QVariantMap, reply);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, names);

    OrderByTimesListModel model(nullptr);
    // A previous list, so that a reply without "users" has something to empty.
    _fixture.server().admin(key("fault"),
                            {{key("path"), QStringLiteral("/pda/%1/pc_received/show_time").arg(_userId)},
                             {key("result"), 200},
                             {key("times"), 1},
                             {key("fields"), QVariantMap{{key("users"), QVariantList{QVariantMap{{key("id"), key("1")}}}}}}});
    // One spy serves both loads, since wait() returns for the next signal after it is called.
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.load(8, false);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(model.rowCount(), 1);

    // Set only after the first load has used up its own forced reply, so the two cannot be mixed
    // up.
    _fixture.server().admin(key("fault"), {{key("path"), QStringLiteral("/pda/%1/pc_received/show_time").arg(_userId)},
                                           {key("result"), 200},
                                           {key("times"), 1},
                                           {key("fields"), reply}});
    model.load(8, false);
    QVERIFY(finished.wait(kWaitMs));
    QStringList shownNow, idsNow, namesNow;
    for (int r = 0; r < model.rowCount(); ++r) {
        shownNow << model.index(r, 0).data().toString();
        // The model's row keeps the id as sent, " 102 ", while idAt() returns "102"; the two may
        // differ by the blanks alone.
        QCOMPARE(model.index(r, 0).data(ItemDataRole::RowId).toString().trimmed(), model.idAt(r));
        idsNow << model.idAt(r);
        namesNow << model.nameAt(r);
    }
    QCOMPARE(shownNow, shown);
    QCOMPARE(idsNow, ids);
    QCOMPARE(namesNow, names);
}

void TestTAShareFeed::sharerSecondLoadWhileRunning()
{
    OrderByTimesListModel model(nullptr);
    // The delay keeps the second request open long enough for another load() to meet it while it
    // runs.
    _fixture.server().admin(key("fault"),
                            {{key("path"), QStringLiteral("/pda/%1/pc_received/show_time").arg(_userId)},
                             {key("result"), 200},
                             {key("delay_ms"), 1500},
                             {key("fields"), QVariantMap{{key("users"), QVariantList{QVariantMap{{key("id"), key("102")},
                                                                                                 {key("name"), key("李四")}}}}}}});
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.load(8, false);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(model.rowCount(), 1);

    // The rows stay while the next answer is awaited, and a load meanwhile sends nothing.
    model.load(8, false);
    // This call meets the running request and must be dropped.
    model.load(8, false);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(finished.wait(kWaitMs));
    // Three calls of load(), two requests: the first load and the one still running at the third
    // call.
    QCOMPARE(_fixture.server().requestCount(kSharersRoute), 2);
    QCOMPARE(model.nameAt(0), key("李四"));
}

// As the test class is defined in this .cpp, the moc output must be included after it.
QTEST_MAIN(TestTAShareFeed)
#include "tst_tasharefeed.moc"
