#include "AppPaths.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "RecentSessionListView.h"
#include "RecentSessionModel.h"
#include "RecentSessionViewDelegate.h"
#include "SearchContectorView.h"
#include "TestCurrentUser.h"
#include "TestSettingsSandbox.h"
#include "UserDatabase.h"

#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <memory>

namespace {

// Records what a painter draws: the text of every text item (in drawing order), the ellipses
// and the pixmaps' target rectangles.
class RecordingPaintEngine : public QPaintEngine
{
public:
    RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override { pixmaps << r.toAlignedRect(); }
    void drawTextItem(const QPointF &, const QTextItem &textItem) override { text += textItem.text(); }
    void drawEllipse(const QRectF &r) override { ellipses << r.toAlignedRect(); }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    Type type() const override { return User; }

    QString text;
    QList<QRect> ellipses;
    QList<QRect> pixmaps;
};

class RecordingPaintDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    mutable RecordingPaintEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 400;
        case PdmHeight: return 100;
        case PdmWidthMM: return 106;
        case PdmHeightMM: return 26;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        default: return QPaintDevice::metric(metric);
        }
    }
};

const QRect kRowRect(0, 0, 230, 50);

QStyleOptionViewItem rowOption(QStyle::State state)
{
    QStyleOptionViewItem option;
    option.rect = kRowRect;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    option.state = QStyle::State_Enabled | state;
    return option;
}

QPoint globalOf(const QAbstractItemView &view, const QPoint &pos)
{
    return view.viewport()->mapToGlobal(pos);
}

void sendToolTip(QAbstractItemView &view, const QPoint &pos)
{
    QHelpEvent help(QEvent::ToolTip, pos, globalOf(view, pos));
    QApplication::sendEvent(view.viewport(), &help);
}

void sendMouseMove(QAbstractItemView &view, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, pos, globalOf(view, pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}

void sendLeave(QAbstractItemView &view)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
}

// The tool tip's text as a reader sees it.
QString shownToolTip()
{
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText();
}

// Where the case's event lands: the middle of a row, or below the last row (row -1).
QPoint pointAt(const QAbstractItemView &view, int row)
{
    if (row < 0)
        return QPoint(20, view.viewport()->height() - 10);
    return view.visualRect(view.model()->index(row, 0)).center();
}

} // namespace

class TestRecentSessionViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rows_data();
    void rows();
    void selectionAndHoverFill_data();
    void selectionAndHoverFill();
    void cardRequests_data();
    void cardRequests();
    void pressOpensTheRow();
    void searchCardRequests_data();
    void searchCardRequests();

private:
    void addSession(const QString &id, const QString &name, const QString &ownerId, int type, int unread,
                    quint32 updateTime);
    void addThreeSessions();
    void showList(RecentSessionListView &view, RecentSessionModel &model);

    TestSettingsSandbox _settings;
    TestCurrentUser _session;
    QTemporaryDir _syncDir;
};

void TestRecentSessionViews::initTestCase()
{
    gAppInstallFonts();
    QVERIFY(_syncDir.isValid());
    _session.user().setUid(QStringLiteral("101"));
    _session.user().setSyncDirPath(_syncDir.path());
    QVERIFY(!gAppEnsureUserHiddenDir().isEmpty());
}

void TestRecentSessionViews::init()
{
    UserDatabase database;
    for (const RecentSessionRecord &record : database.loadRecentSessions())
        QVERIFY(database.removeSession(record.session_id));
}

void TestRecentSessionViews::cleanup()
{
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestRecentSessionViews::addSession(const QString &id, const QString &name, const QString &ownerId, int type,
                                        int unread, quint32 updateTime)
{
    RecentSessionRecord record;
    record.session_id = id;
    record.session_name = name;
    record.owner_id = ownerId;
    record.type = type;
    record.unread = unread;
    record.update_time = updateTime;
    QVERIFY(UserDatabase().addSessions(record));
}

// Newest first: 0 one-to-one "李四", 1 a group discussion whose name looks like markup,
// 2 a discussion of a type without a suffix.
void TestRecentSessionViews::addThreeSessions()
{
    addSession(QStringLiteral("102"), QStringLiteral("李四"), QString(), 0, 1, 300);
    addSession(QStringLiteral("151"), QStringLiteral("<b>研发</b>&amp;"), QStringLiteral("101"), 10, 0, 200);
    addSession(QStringLiteral("152"), QStringLiteral("其他讨论"), QStringLiteral("101"), 3, 0, 100);
}

// As the main window's form shows it: 50-px rows, by its style sheet.
void TestRecentSessionViews::showList(RecentSessionListView &view, RecentSessionModel &model)
{
    view.setObjectName(QStringLiteral("_recentSessionListView"));
    view.setStyleSheet(QStringLiteral("#_recentSessionListView::item { height: 50px; }"));
    view.setModel(&model);
    view.resize(200, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(view.visualRect(model.index(2)).height(), 50);
}

void TestRecentSessionViews::rows_data()
{
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("elidedTo"); // 0: the name is painted whole

    const QString lisi = QStringLiteral("李四");
    const QString discussion = QStringLiteral("产品讨论组");
    const QString longName = QStringLiteral("研发中心").repeated(10);
    const QString none;
    QTest::newRow("no unread, no badge") << 0 << none << 0 << lisi << none << none << 0;
    QTest::newRow("99 unread") << 99 << none << 0 << lisi << "99" << none << 0;
    QTest::newRow("100 unread") << 100 << none << 0 << lisi << "99+" << none << 0;
    QTest::newRow("ordinary discussion") << 5 << "101" << 0 << discussion << "5" << "(普通)" << 0;
    QTest::newRow("group discussion") << 5 << "101" << 10 << discussion << "5" << "(群组)" << 0;
    QTest::newRow("organisation discussion") << 5 << "101" << 11 << discussion << "5" << "(组织)" << 0;
    QTest::newRow("discussion of another type") << 5 << "101" << 3 << discussion << "5" << none << 0;
    QTest::newRow("long one-to-one name") << 0 << none << 0 << longName << none << none << 110;
    QTest::newRow("long group name") << 0 << "101" << 10 << longName << none << "(群组)" << 70;
}

void TestRecentSessionViews::rows()
{
    QFETCH(int, unread);
    QFETCH(QString, ownerId);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, badge);
    QFETCH(QString, suffix);
    QFETCH(int, elidedTo);

    addSession(QStringLiteral("7"), name, ownerId, type, unread, 100);
    RecentSessionModel model;
    QCOMPARE(model.rowCount(), 1);
    RecentSessionViewDelegate delegate;
    RecordingPaintDevice device;
    {
        QPainter painter(&device);
        delegate.paint(&painter, rowOption(QStyle::State_None), model.index(0));
    }
    const RecordingPaintEngine &painted = device.engine;

    // The name comes first, then the badge's text.
    QVERIFY2(painted.text.endsWith(suffix + badge), qPrintable(painted.text));
    const QString paintedName = painted.text.chopped(suffix.size() + badge.size());
    if (elidedTo == 0) {
        QCOMPARE(paintedName, name);
    } else {
        const QFontMetrics metrics(QApplication::font());
        QVERIFY2(paintedName.endsWith(QChar(0x2026)), qPrintable(paintedName));
        QVERIFY(name.startsWith(paintedName.chopped(1)));
        QVERIFY(metrics.horizontalAdvance(paintedName) <= elidedTo);
        QVERIFY(metrics.horizontalAdvance(paintedName) > elidedTo - 2 * metrics.horizontalAdvance(name.left(1)));
    }

    QCOMPARE(painted.pixmaps, QList<QRect>{QRect(9, 5, 40, 40)});
    if (badge.isEmpty()) {
        QVERIFY(painted.ellipses.isEmpty());
        return;
    }
    QCOMPARE(painted.ellipses.size(), 1);
    const QRect ellipse = painted.ellipses.first();
    QCOMPARE(ellipse.right(), kRowRect.right() - 5);
    QCOMPARE(ellipse.top(), kRowRect.top() + 17);
    QCOMPARE(ellipse.bottom(), kRowRect.bottom() - 17);
    // Wide enough for its text, with room on both sides.
    QVERIFY(ellipse.width() >= QFontMetrics(QApplication::font()).horizontalAdvance(badge) + 10);
}

void TestRecentSessionViews::selectionAndHoverFill_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");
    QTest::newRow("selected") << int(QStyle::State_Selected) << QColor("#95c8fd");
    QTest::newRow("hovered") << int(QStyle::State_MouseOver) << QColor("#dbeefa");
    QTest::newRow("selected wins over hovered") << int(QStyle::State_Selected | QStyle::State_MouseOver)
                                                << QColor("#95c8fd");
    QTest::newRow("neither") << int(QStyle::State_None) << QColor(Qt::white);
}

void TestRecentSessionViews::selectionAndHoverFill()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);
    addSession(QStringLiteral("102"), QStringLiteral("李四"), QString(), 0, 3, 100);
    RecentSessionModel model;
    QImage image(kRowRect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        RecentSessionViewDelegate().paint(&painter, rowOption(QStyle::State(state)), model.index(0));
    }
    QCOMPARE(image.pixelColor(2, 2), fill);
}

void TestRecentSessionViews::cardRequests_data()
{
    QTest::addColumn<int>("row");          // -1: below the rows
    QTest::addColumn<int>("cardRow");      // the index asked for: -1 invalid, -2 no request at all
    QTest::addColumn<bool>("atMouse");     // the request carries the mouse's global position (else (0, 0))
    QTest::addColumn<QString>("toolTip");  // "" when no tip is shown
    QTest::newRow("one-to-one: its card, no tip") << 0 << 0 << true << QString();
    QTest::newRow("group discussion: no card, name and type as plain text")
        << 1 << -1 << false << QStringLiteral("<b>研发</b>&amp;(群组)");
    QTest::newRow("discussion of another type: no card, no tip") << 2 << -1 << false << QString();
    QTest::newRow("below the rows: nothing") << -1 << -2 << true << QString();
}

void TestRecentSessionViews::cardRequests()
{
    QFETCH(int, row);
    QFETCH(int, cardRow);
    QFETCH(bool, atMouse);
    QFETCH(QString, toolTip);

    addThreeSessions();
    RecentSessionModel model;
    RecentSessionListView view;
    showList(view, model);
    QSignalSpy cards(&view, &RecentSessionListView::showCardDlg);

    // A tip left from before must go where this row shows none.
    QToolTip::showText(globalOf(view, QPoint(5, 5)), QStringLiteral("earlier"), view.viewport());
    QVERIFY(QToolTip::isVisible());
    const QPoint pos = pointAt(view, row);
    sendToolTip(view, pos);

    if (cardRow == -2) {
        QCOMPARE(cards.count(), 0);
    } else {
        QCOMPARE(cards.count(), 1);
        const QModelIndex index = cards.at(0).at(0).value<QModelIndex>();
        QCOMPARE(index.isValid() ? index.row() : -1, cardRow);
        QCOMPARE(cards.at(0).at(1).toPoint(), atMouse ? globalOf(view, pos) : QPoint(0, 0));
        if (toolTip.isEmpty()) {
            QTRY_VERIFY(!QToolTip::isVisible());
        } else {
            QCOMPARE(shownToolTip(), toolTip);
            // It stays: an item view's own tip handling would start hiding it (after 300 ms).
            QTest::qWait(600);
            QVERIFY(QToolTip::isVisible());
        }
    }

    // Leaving the list hides the card, reporting where the mouse was last seen.
    cards.clear();
    sendLeave(view);
    QCOMPARE(cards.count(), 1);
    QVERIFY(!cards.at(0).at(0).value<QModelIndex>().isValid());
    QCOMPARE(cards.at(0).at(1).toPoint(), globalOf(view, pos));
}

void TestRecentSessionViews::pressOpensTheRow()
{
    addThreeSessions();
    RecentSessionModel model;
    RecentSessionListView view;
    showList(view, model);
    QSignalSpy pressed(&view, &QAbstractItemView::pressed);

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointAt(view, 1));
    QCOMPARE(model.currentRow(), 1);
    QCOMPARE(model.currentSessionId(), QStringLiteral("151"));
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).value<QModelIndex>().row(), 1);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointAt(view, 1));

    // The empty space below the rows keeps the open session.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointAt(view, -1));
    QCOMPARE(model.currentRow(), 1);
    QCOMPARE(model.currentSessionId(), QStringLiteral("151"));
    QCOMPARE(pressed.count(), 1);
}

void TestRecentSessionViews::searchCardRequests_data()
{
    QTest::addColumn<int>("event"); // QEvent::Type
    QTest::addColumn<int>("row");   // -1: below the rows
    QTest::addColumn<int>("cardRow"); // -1 invalid, -2 no request
    QTest::addColumn<bool>("atLastMove"); // the request carries the earlier move's position, not the event's
    QTest::newRow("tool tip on a contact") << int(QEvent::ToolTip) << 1 << 1 << false;
    QTest::newRow("tool tip below") << int(QEvent::ToolTip) << -1 << -1 << false;
    QTest::newRow("move below") << int(QEvent::MouseMove) << -1 << -1 << false;
    QTest::newRow("move on a contact") << int(QEvent::MouseMove) << 0 << -2 << false;
    QTest::newRow("leave") << int(QEvent::Leave) << -1 << -1 << true;
}

void TestRecentSessionViews::searchCardRequests()
{
    QFETCH(int, event);
    QFETCH(int, row);
    QFETCH(int, cardRow);
    QFETCH(bool, atLastMove);

    QStandardItemModel contacts;
    for (const QString &id : {QStringLiteral("102"), QStringLiteral("103")}) {
        auto item = std::make_unique<QStandardItem>(id);
        item->setData(QVariantMap{{QStringLiteral("id"), id}}, ItemDataRole::RowMap);
        contacts.appendRow(item.release());
    }
    SearchContectorView view;
    view.setMouseTracking(true); // as the main window's form has it
    view.setModel(&contacts);
    view.resize(200, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // A move over a contact: no request, but its position is remembered.
    const QPoint firstMove = pointAt(view, 0) + QPoint(3, 1);
    QSignalSpy cards(&view, &SearchContectorView::showCardDlg);
    sendMouseMove(view, firstMove);
    QCOMPARE(cards.count(), 0);

    const QPoint pos = pointAt(view, row);
    switch (QEvent::Type(event)) {
    case QEvent::ToolTip: sendToolTip(view, pos); break;
    case QEvent::MouseMove: sendMouseMove(view, pos); break;
    default: sendLeave(view); break;
    }

    if (cardRow == -2) {
        QCOMPARE(cards.count(), 0);
        return;
    }
    QCOMPARE(cards.count(), 1);
    const QModelIndex index = cards.at(0).at(0).value<QModelIndex>();
    QCOMPARE(index.isValid() ? index.row() : -1, cardRow);
    QCOMPARE(cards.at(0).at(1).toPoint(), globalOf(view, atLastMove ? firstMove : pos));
}

QTEST_MAIN(TestRecentSessionViews)
#include "tst_recentsessionviews.moc"
