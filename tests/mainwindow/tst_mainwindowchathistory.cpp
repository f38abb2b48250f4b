// The history tab of the main window's chat page against a devserver with the demo account
// signed in: the newest page on every opening and the paging buttons, the search scope of
// one-to-one chats and discussions, keyword and day searches with their tips, failures shown
// as plain text, and the day picker hidden by a press elsewhere.
#include "ChatPageTestSteps.h"
#include "ChatSessionObjects.h"
#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "DiscussMemberModel.h"
#include "HistoryModel.h"
#include "MainWindowTestKit.h"
#include "MetaTypes.h"
#include "TransferSessionObjects.h"
#include "VekCalendarWidget.h"
#include "ui_CloudDiskWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace ChatPageSteps;

namespace {

// 王五: a one-to-one chat of several pages with 预算 in 13 texts (the demo data).
const QString kPartner = QString::fromLatin1(DemoAccounts::MultiUserIdMain);
const QString kUserSearch = QStringLiteral("GET /pda/{uid}/message/user/{id}/search");
const QString kDiscussionSearch = QStringLiteral("GET /pda/{uid}/discussion/{id}/search");
const QString kNoHistory = QStringLiteral("无历史记录");
const QString kNoHit = QStringLiteral("没有搜索到符合查询条件的内容");

QString tipShown(const CircleDiskDialog &window)
{
    return window._historyTip && !window._historyTip->isHidden() ? window._historyTip->text() : QString();
}

QStringList scopeTexts(const CircleDiskDialog &window)
{
    QStringList texts;
    const QComboBox *scope = window._ui->_searchScopeCbx;
    for (int i = 0; i < scope->count(); ++i)
        texts.append(scope->itemText(i));
    return texts;
}

// Enabled state of the oldest, older, newer and newest page buttons.
QList<bool> pagingButtons(const CircleDiskDialog &window)
{
    const Ui::CloudDiskWidget &ui = *window._ui;
    return {ui._goTopBtn->isEnabled(), ui._goFrontBtn->isEnabled(), ui._goBehindBtn->isEnabled(),
            ui._goBottomBtn->isEnabled()};
}

const QList<bool> kOnNewest{true, true, false, false};
const QList<bool> kOnOldest{false, false, true, true};

} // namespace

class TestMainWindowChatHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagingAndReopening();
    void searchScope_data();
    void searchScope();
    void keywordSearch_data();
    void keywordSearch();
    void dayPicked_data();
    void dayPicked();
    void failureShownAsPlainText_data();
    void failureShownAsPlainText();
    void pressHidesCalendar_data();
    void pressHidesCalendar();
    void popUpsWholeByTheirButtons_data();
    void popUpsWholeByTheirButtons();

private:
    // A chat window with that chat open (a user id or a discussion's name) and its history
    // tab opened on the newest page.
    std::unique_ptr<CircleDiskDialog> openHistory(const QString &session);
    bool waitHistory(CircleDiskDialog &window);
    QMap<QString, QString> lastQuery(const QString &route);
    // The discussion's members as the server lists them, the owner first: id and name.
    QList<std::pair<QString, QString>> serverMembers(const QString &discussionId);

    MainWindowTestKit _kit;
    // demo's discussions by name: their ids.
    QMap<QString, QString> _discussions;
};

void TestMainWindowChatHistory::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    QVERIFY(_kit.signIn());
    const QVariantList list = _kit.server()
                                  .signedJson("GET", QStringLiteral("/pda/101/discussion?type=3&order_id=&page_size=100&ids="),
                                              {}, QStringLiteral("demo"), QStringLiteral("demo123"))
                                  .value(QStringLiteral("discussions"))
                                  .toList();
    for (const QVariant &record : list)
        _discussions.insert(record.toMap().value(QStringLiteral("name")).toString(),
                            record.toMap().value(QStringLiteral("id")).toString());
}

void TestMainWindowChatHistory::init()
{
    clearRecentSessions();
    QVERIFY(storeRecent({recentRecord(kPartner, QStringLiteral("王五"), 0, nowSeconds())}));
    QVERIFY(_kit.server().resetRequestCounts());
}

void TestMainWindowChatHistory::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
}

std::unique_ptr<CircleDiskDialog> TestMainWindowChatHistory::openHistory(const QString &session)
{
    auto window = _kit.open({{QStringLiteral("page"), QStringLiteral("chat")}});
    if (!window || !waitChatPageReady(*window))
        return nullptr;
    if (_discussions.contains(session)) {
        const QModelIndex row = discussionNamed(*window, session);
        if (!row.isValid())
            return nullptr;
        window->discussViewClicked(row);
        if (!waitSessionOpen(*window, _discussions.value(session)))
            return nullptr;
    } else if (!openRecent(*window, session)) {
        return nullptr;
    }
    window->_ui->_historyRecordBtn->click();
    if (!waitHistory(*window))
        return nullptr;
    return window;
}

bool TestMainWindowChatHistory::waitHistory(CircleDiskDialog &window)
{
    return QTest::qWaitFor([&] { return window._historyModel && !window._historyModel->isLoading(); }, kChatWaitMs);
}

QMap<QString, QString> TestMainWindowChatHistory::lastQuery(const QString &route)
{
    const QStringList queries = _kit.server().requestQueries(route);
    return queries.isEmpty() ? QMap<QString, QString>() : queryFields(queries.last());
}

QList<std::pair<QString, QString>> TestMainWindowChatHistory::serverMembers(const QString &discussionId)
{
    const QVariantList members = _kit.server()
                                     .signedJson("GET", QStringLiteral("/pda/101/discussion/%1/members?type=0").arg(discussionId),
                                                 {}, QStringLiteral("demo"), QStringLiteral("demo123"))
                                     .value(QStringLiteral("members"))
                                     .toList();
    QList<std::pair<QString, QString>> ordered;
    for (const QVariant &member : members) {
        const QVariantMap map = member.toMap();
        const std::pair<QString, QString> entry{map.value(QStringLiteral("id")).toString(),
                                                map.value(QStringLiteral("name")).toString()};
        if (map.value(QStringLiteral("is_owner")).toBool())
            ordered.prepend(entry);
        else
            ordered.append(entry);
    }
    return ordered;
}

// The tab opens on the newest page with the newer buttons off, whatever page was shown
// before; the buttons walk the pages and follow where they are.
void TestMainWindowChatHistory::pagingAndReopening()
{
    auto window = openHistory(kPartner);
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QCOMPARE(ui._sessioncStackedWidget->currentIndex(), 2);
    QVERIFY(ui._historyRecordBtn->isChecked());
    QVERIFY(!ui._chatBtn->isChecked());
    QVERIFY(ui._searchRecordWidget->isHidden());
    QVERIFY(!ui._startSearchBtn->isHidden());
    QCOMPARE(ui._selectDateBtn->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(pagingButtons(*window), kOnNewest);
    QVERIFY(window->_historyModel->rowCount() > 0);
    QCOMPARE(lastQuery(kUserSearch).value(QStringLiteral("order_id")), QStringLiteral("-1"));

    ui._goTopBtn->click();
    QVERIFY(waitHistory(*window));
    QCOMPARE(lastQuery(kUserSearch).value(QStringLiteral("go")), QStringLiteral("4"));
    QCOMPARE(pagingButtons(*window), kOnOldest);

    ui._goBehindBtn->click();
    QVERIFY(waitHistory(*window));
    QCOMPARE(lastQuery(kUserSearch).value(QStringLiteral("go")), QStringLiteral("2"));
    QCOMPARE(pagingButtons(*window), (QList<bool>{true, true, true, true}));

    ui._goFrontBtn->click();
    QVERIFY(waitHistory(*window));
    QCOMPARE(lastQuery(kUserSearch).value(QStringLiteral("go")), QStringLiteral("1"));
    QCOMPARE(pagingButtons(*window), kOnOldest);

    // Away to the chat and back: the newest page again.
    ui._chatBtn->click();
    ui._historyRecordBtn->click();
    QVERIFY(waitHistory(*window));
    QCOMPARE(lastQuery(kUserSearch).value(QStringLiteral("order_id")), QStringLiteral("-1"));
    QCOMPARE(pagingButtons(*window), kOnNewest);

    ui._goTopBtn->click();
    QVERIFY(waitHistory(*window));
    ui._goBottomBtn->click();
    QVERIFY(waitHistory(*window));
    QCOMPARE(pagingButtons(*window), kOnNewest);
    QVERIFY(tipShown(*window).isEmpty());
}

void TestMainWindowChatHistory::searchScope_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("discussion");

    QTest::newRow("one-to-one") << kPartner << false;
    // demo owns it: the member list begins with the add-member cell.
    QTest::newRow("owner, add cell") << QString::fromUtf8(DemoAccounts::ProductDiscussionName) << true;
    QTest::newRow("member, not owner") << QString::fromUtf8(DemoAccounts::MarketDiscussionName) << true;
    // demo owns it, but its members are fixed: no add cell, so the owner's cell comes first.
    QTest::newRow("owner, fixed members") << QString::fromUtf8(DemoAccounts::OrganisationDiscussionName) << true;
}

// One-to-one chats search every sender with no scope shown; a discussion offers "全部" and then
// every member, never the add-member cell, and searches for the member picked.
void TestMainWindowChatHistory::searchScope()
{
    QFETCH(QString, session);
    QFETCH(bool, discussion);

    auto window = openHistory(session);
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    ui._startSearchBtn->click();
    QVERIFY(!ui._searchRecordWidget->isHidden());
    QVERIFY(ui._startSearchBtn->isHidden());
    QVERIFY(ui._selectDateBtn->isHidden());
    QCOMPARE(ui._searchScopeCbx->isHidden(), !discussion);

    QString picked = QStringLiteral("-1");
    if (discussion) {
        const QList<std::pair<QString, QString>> members = serverMembers(_discussions.value(session));
        QVERIFY(members.size() >= 2);
        QStringList expected{QStringLiteral("全部")};
        for (const auto &member : members)
            expected.append(member.second);
        // Search mode may come on before the members: the list follows them.
        QTRY_COMPARE_WITH_TIMEOUT(scopeTexts(*window), expected, kChatWaitMs);
        ui._searchScopeCbx->setCurrentIndex(ui._searchScopeCbx->count() - 1);
        picked = members.last().first;
    }

    ui._searchContent->setText(QStringLiteral("预算"));
    ui._searchRecordBtn->click();
    QVERIFY(waitHistory(*window));
    const QMap<QString, QString> query = lastQuery(discussion ? kDiscussionSearch : kUserSearch);
    QCOMPARE(query.value(QStringLiteral("sender_id")), picked);
    QCOMPARE(query.value(QStringLiteral("keyword")), QStringLiteral("预算"));

    if (discussion) {
        // "全部" is everybody.
        ui._searchScopeCbx->setCurrentIndex(0);
        ui._searchRecordBtn->click();
        QVERIFY(waitHistory(*window));
        QCOMPARE(lastQuery(kDiscussionSearch).value(QStringLiteral("sender_id")), QStringLiteral("-1"));
    }
}

void TestMainWindowChatHistory::keywordSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keyword"); // as sent
    QTest::addColumn<QString>("tip");     // empty: rows shown
    QTest::addColumn<bool>("byEnter");    // Enter in the box instead of the search button

    QTest::newRow("hits") << "预算" << "预算" << "" << false;
    QTest::newRow("blanks around") << "  预算 " << "预算" << "" << false;
    QTest::newRow("blanks only") << "   " << "" << "" << false;
    QTest::newRow("no hit") << "没有这句话" << "没有这句话" << kNoHit << false;
    QTest::newRow("hits, Enter") << "预算" << "预算" << "" << true;
    QTest::newRow("no hit, Enter") << "没有这句话" << "没有这句话" << kNoHit << true;
}

// A keyword search (the button, or Enter in the box) sends the trimmed keyword; an empty result
// says so in search mode; leaving search mode shows the newest page again.
void TestMainWindowChatHistory::keywordSearch()
{
    QFETCH(QString, typed);
    QFETCH(QString, keyword);
    QFETCH(QString, tip);
    QFETCH(bool, byEnter);

    auto window = openHistory(kPartner);
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    ui._startSearchBtn->click();
    ui._searchContent->setText(typed);
    if (byEnter)
        QTest::keyClick(ui._searchContent, Qt::Key_Return);
    else
        ui._searchRecordBtn->click();
    QVERIFY(waitHistory(*window));

    const QMap<QString, QString> query = lastQuery(kUserSearch);
    QVERIFY(query.contains(QStringLiteral("keyword")));
    QCOMPARE(query.value(QStringLiteral("keyword")), keyword);
    QCOMPARE(query.value(QStringLiteral("sender_id")), QStringLiteral("-1"));
    QCOMPARE(tipShown(*window), tip);
    QCOMPARE(window->_historyModel->rowCount() > 0, tip.isEmpty());

    ui._quitSearchBtn->click();
    QVERIFY(waitHistory(*window));
    QVERIFY(ui._searchRecordWidget->isHidden());
    QVERIFY(!ui._startSearchBtn->isHidden());
    QVERIFY(!ui._selectDateBtn->isHidden());
    QVERIFY(ui._searchContent->text().isEmpty());
    QVERIFY(tipShown(*window).isEmpty());
    QVERIFY(window->_historyModel->rowCount() > 0);
    QCOMPARE(lastQuery(kUserSearch).value(QStringLiteral("order_id")), QStringLiteral("-1"));
    QCOMPARE(pagingButtons(*window), kOnNewest);
}

void TestMainWindowChatHistory::dayPicked_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("tip");

    // A day lists the messages from that day on: after the last one there are none.
    QTest::newRow("a day without messages") << QDate::currentDate().addDays(30) << kNoHistory;
    QTest::newRow("the chat's first day") << QDate::currentDate().addDays(-6) << "";
}

// The day button opens the picker; a day picked is the button's text, closes the picker and
// asks for that day's messages; a day without any says "无历史记录".
void TestMainWindowChatHistory::dayPicked()
{
    QFETCH(QDate, day);
    QFETCH(QString, tip);

    auto window = openHistory(kPartner);
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    ui._selectDateBtn->click();
    QVERIFY(window->_calendar);
    QVERIFY(window->_calendar->isVisible());
    // Over the history page, inside the window.
    QVERIFY(window->rect().contains(window->_calendar->geometry()));
    // Under the window's look, every week is whole inside the picker.
    auto *weeks = window->_calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    QVERIFY(weeks);
    const QModelIndex lastWeek = weeks->model()->index(weeks->model()->rowCount() - 1, 1);
    QVERIFY2(weeks->viewport()->rect().contains(weeks->visualRect(lastWeek)),
             qPrintable(QStringLiteral("last week at %1..%2 px, the view shows %3 px")
                            .arg(weeks->visualRect(lastWeek).top())
                            .arg(weeks->visualRect(lastWeek).bottom())
                            .arg(weeks->viewport()->height())));

    emit window->_calendar->clicked(day);
    QVERIFY(window->_calendar->isHidden());
    QCOMPARE(ui._selectDateBtn->text(), day.toString(QStringLiteral("yyyy-MM-dd")));
    QVERIFY(waitHistory(*window));
    const QMap<QString, QString> query = lastQuery(kUserSearch);
    QCOMPARE(query.value(QStringLiteral("date")), day.toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(query.value(QStringLiteral("sender_id")), QStringLiteral("-1"));
    QCOMPARE(tipShown(*window), tip);
    QCOMPARE(window->_historyModel->rowCount() > 0, tip.isEmpty());

    // A second opening makes a new picker.
    QPointer<VekCalendarWidget> first = window->_calendar;
    ui._selectDateBtn->click();
    QVERIFY(!first);
    QVERIFY(window->_calendar && window->_calendar->isVisible());
}

void TestMainWindowChatHistory::failureShownAsPlainText_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("keyword search") << "search";
    QTest::newRow("a day") << "day";
    QTest::newRow("oldest page") << "page";
}

// A failed load empties the list and shows "查找失败: %1" with the server's message as it came
// (markup shown, not applied); the paging buttons stay as they were.
void TestMainWindowChatHistory::failureShownAsPlainText()
{
    QFETCH(QString, step);

    auto window = openHistory(kPartner);
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    const QList<bool> buttons = pagingButtons(*window);
    const QString message = QStringLiteral("<b>服务器忙</b>");
    QVERIFY(_kit.server()
                .admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/101/message/user/%1/search").arg(kPartner)},
                                                 {QStringLiteral("result"), 5000},
                                                 {QStringLiteral("message"), message}})
                .contains(QStringLiteral("id")));

    if (step == QLatin1String("search")) {
        ui._startSearchBtn->click();
        ui._searchContent->setText(QStringLiteral("预算"));
        ui._searchRecordBtn->click();
    } else if (step == QLatin1String("day")) {
        ui._selectDateBtn->click();
        emit window->_calendar->clicked(QDate::currentDate().addDays(-6));
    } else {
        ui._goTopBtn->click();
    }
    QVERIFY(waitHistory(*window));
    QCOMPARE(tipShown(*window), QStringLiteral("查找失败: %1").arg(message));
    QCOMPARE(window->_historyTip->textFormat(), Qt::PlainText);
    QCOMPARE(window->_historyModel->rowCount(), 0);
    QCOMPARE(pagingButtons(*window), buttons);
}

void TestMainWindowChatHistory::pressHidesCalendar_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("hidden");

    // The window's top-left corner lies inside a rectangle of the picker's size at the origin.
    QTest::newRow("window's corner") << "corner" << true;
    QTest::newRow("beside the picker") << "beside" << true;
    QTest::newRow("on the picker") << "on" << false;
}

// A press that reaches the window away from the picker hides it; one on it leaves it.
void TestMainWindowChatHistory::pressHidesCalendar()
{
    QFETCH(QString, where);
    QFETCH(bool, hidden);

    auto window = openHistory(kPartner);
    QVERIFY(window);
    window->_ui->_selectDateBtn->click();
    QVERIFY(window->_calendar && window->_calendar->isVisible());
    const QRect picker = window->_calendar->geometry();
    QVERIFY(!picker.contains(QPoint(3, 3)));
    const QPoint at = where == QLatin1String("corner") ? QPoint(3, 3)
        : where == QLatin1String("beside")             ? QPoint(picker.left() - 20, picker.center().y())
                                                       : picker.center();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
    QCOMPARE(window->_calendar->isHidden(), hidden);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
}

void TestMainWindowChatHistory::popUpsWholeByTheirButtons_data()
{
    QTest::addColumn<QString>("popUp");
    QTest::newRow("day picker") << "calendar";
    QTest::newRow("send key menu") << "send key";
    QTest::newRow("history's member list") << "members";
}

// Each pop-up opens inside the screen and the window, touching its button, with nothing of it
// cut: the day picker as large as it asks to be and in Chinese, each entry as wide as its text.
void TestMainWindowChatHistory::popUpsWholeByTheirButtons()
{
    QFETCH(QString, popUp);

    auto window = openHistory(QString::fromUtf8(DemoAccounts::ProductDiscussionName));
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // The window is wider than the test screen: its right side, with the send button, on it.
    const QRect screen = window->screen()->availableGeometry();
    window->move(screen.right() + 1 - window->width(), screen.top());
    QWidget *button = nullptr;
    QWidget *shown = nullptr;
    // Each text with the width it is given.
    QList<std::pair<QString, int>> texts;
    if (popUp == QLatin1String("calendar")) {
        button = ui._selectDateBtn;
        ui._selectDateBtn->click();
        shown = window->_calendar;
        QVERIFY(shown);
        QVERIFY(shown->width() >= shown->sizeHint().width() && shown->height() >= shown->sizeHint().height());
        // The month and the first weekday as the picker shows them.
        const auto *month = shown->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        const auto *days = shown->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(month && days);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        QCOMPARE(month->text(), chinese.standaloneMonthName(window->_calendar->monthShown(), QLocale::LongFormat));
        QCOMPARE(days->model()->index(0, 1).data().toString(), chinese.dayName(chinese.firstDayOfWeek(), QLocale::ShortFormat));
    } else if (popUp == QLatin1String("send key")) {
        button = ui._sendMessageBtn_menu;
        window->sendMethod();
        QMenu *menu = nullptr;
        for (QMenu *candidate : window->findChildren<QMenu *>()) {
            for (QAction *action : candidate->actions())
                menu = action->text() == QStringLiteral("按ctrl+enter键发送消息") ? candidate : menu;
        }
        shown = menu;
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // The room an entry needs for its mark and text, as the menu's style measures it.
        for (QAction *action : menu->actions()) {
            QStyleOptionMenuItem option;
            option.initFrom(menu);
            option.text = action->text();
            option.icon = action->icon();
            option.menuItemType = QStyleOptionMenuItem::Normal;
            option.maxIconWidth = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
            const QFontMetrics metrics(menu->font());
            const QSize needed = menu->style()->sizeFromContents(
                QStyle::CT_MenuItem, &option, QSize(metrics.horizontalAdvance(action->text()), metrics.height()), menu);
            texts.append({action->text(), menu->actionGeometry(action).width() - needed.width()
                                              + metrics.horizontalAdvance(action->text())});
        }
    } else {
        button = ui._searchScopeCbx;
        ui._startSearchBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui._searchScopeCbx->count() > 2, kChatWaitMs);
        ui._searchScopeCbx->showPopup();
        QAbstractItemView *list = ui._searchScopeCbx->view();
        shown = list->window();
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts.append({list->model()->index(row, 0).data().toString(), list->visualRect(list->model()->index(row, 0)).width()});
    }
    QTRY_VERIFY(shown->isVisible());
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QRect area(shown->mapToGlobal(QPoint(0, 0)), shown->size());
    const QRect windowArea(window->mapToGlobal(QPoint(0, 0)), window->size());
    QVERIFY(screen.contains(area));
    // Beside the button, not over it (an edge in common at most), and not down past the window.
    QVERIFY(area.adjusted(-1, -1, 1, 1).intersects(at));
    QVERIFY(area.bottom() <= at.top() || area.top() >= at.bottom());
    QVERIFY(area.bottom() <= windowArea.bottom());
    for (const auto &text : qAsConst(texts)) {
        QVERIFY2(QFontMetrics(shown->font()).horizontalAdvance(text.first) <= text.second, qPrintable(text.first));
    }
    shown->hide();
}

QTEST_MAIN(TestMainWindowChatHistory)
#include "tst_mainwindowchathistory.moc"
