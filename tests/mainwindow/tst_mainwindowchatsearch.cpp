// The chat page's search against a devserver with the demo account signed in: the contact
// section's height by the number of contacts found, nothing found, a failed discussion search,
// the way back to the tabs, chats opened from the results; and the contact card: which person
// every list asks for, where it goes beside the pointer, when it stays, and the notices after a
// frequent contact was added or removed.
#include "CardClient.h"
#include "CardDialog.h"
#include "ChatPageTestSteps.h"
#include "ChatSessionObjects.h"
#include "CircleDiskDialog.h"
#include "ContectorTreeView.h"
#include "DemoAccounts.h"
#include "DiscussMemberListView.h"
#include "DiscussionTableView.h"
#include "MainWindowTestKit.h"
#include "MessageRecorder.h"
#include "MetaTypes.h"
#include "RecentSessionListView.h"
#include "SearchContectorView.h"
#include "SessionTableView.h"
#include "SrarchListViewModel.h"
#include "TransferSessionObjects.h"
#include "ui_CloudDiskWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QtTest>

using namespace ChatPageSteps;

namespace {

// The tip label shows both progress and outcome, and searchSettled tells them apart by this text.
// It has to match the window's wording exactly, or a running search would count as done.
const QString kSearching = QStringLiteral("正在查找...");
const QString kNothingFound = QStringLiteral("搜索结果为空");
const QString kContactSearch = QStringLiteral("GET /pda/{uid}/contact/search");
// A discussion whose name no person's name holds.
const QString kLoneDiscussion = QStringLiteral("唯一检索讨论");
// The chat open before a test opens the one it is about.
const QString kEarlierChat = QStringLiteral("135");

// The search page is done: its tip shows the outcome, or the results show.
bool searchSettled(const CircleDiskDialog &window)
{
    const QLabel *tip = window._discussionSearchTip;
    // Contacts and discussions are searched separately, so both models have to be idle. A missing
    // model or label counts as not settled.
    return window._contactSearchModel && !window._contactSearchModel->isLoading() && window._discussionSearchModel
        && !window._discussionSearchModel->isLoading() && tip && (tip->isHidden() || tip->text() != kSearching);
}

// Setting the text starts the search at once, so the wait cannot be satisfied by the search
// before. It needs a text that differs from the present one: QLineEdit reports no change for the
// same text.
bool search(CircleDiskDialog &window, const QString &text)
{
    window._ui->_searchEdit->setText(text);
    return QTest::qWaitFor([&] { return searchSettled(window); }, kChatWaitMs);
}

// Empty for a hidden or missing tip, so one comparison checks the text and that it is shown.
QString tipShown(const CircleDiskDialog &window)
{
    return window._discussionSearchTip && !window._discussionSearchTip->isHidden() ? window._discussionSearchTip->text()
                                                                                  : QString();
}

// Not the opposite of tabsShown: with one or two of the three tabs hidden, both functions return
// false.
bool tabsHidden(const Ui::CloudDiskWidget &ui)
{
    return ui._sessionWidget->isHidden() && ui._contectWidget->isHidden() && ui._dicussWidget->isHidden();
}

bool tabsShown(const Ui::CloudDiskWidget &ui)
{
    return !ui._sessionWidget->isHidden() && !ui._contectWidget->isHidden() && !ui._dicussWidget->isHidden();
}

// isVisible also takes the parents into account, so the name is empty as long as the card itself
// is not on screen.
QString cardName(const CircleDiskDialog &window)
{
    const auto *label = window._cardDialog->findChild<QLabel *>(QStringLiteral("_nameLabel"));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

// Types into the search box or sends the views' card signals, then reads the window's widgets and
// models, with the server's request counts and stored messages as a second witness. The people and
// the lone discussion are made once in initTestCase and shared, so tests leave them alone; faults
// and recent sessions are cleared around each row. A test opens its own window, and waits go
// through searchSettled or QtTest's retrying checks because replies arrive through the event loop.
class TestMainWindowChatSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The search page.
    void sectionHeights_data();
    void sectionHeights();
    void nothingFound();
    void failedDiscussionSearchShowsMessage();
    void searchButton();
    void clearingReturnsToCheckedTab_data();
    void clearingReturnsToCheckedTab();
    void resultOpensChat_data();
    void resultOpensChat();

    // The contact card.
    void everyListAsksForTheCard_data();
    void everyListAsksForTheCard();
    void cardPlacement_data();
    void cardPlacement();
    void cardBesidePointer_data();
    void cardBesidePointer();
    void cardStaysWhenHeadingOntoIt_data();
    void cardStaysWhenHeadingOntoIt();
    void frequentContactNotices();

private:
    std::unique_ptr<CircleDiskDialog> openChatWindow();
    // Adds people named with the prefix and a number from 1 to count. Stops at the first refusal
    // and returns false.
    bool addPeople(const QString &prefix, int count);
    QString addDiscussion(const QString &name, const QString &ownerId);

    MainWindowTestKit _kit;
    // Filled in initTestCase, which QtTest runs before the _data functions, so a data row may
    // already use it.
    QString _marketId;
    // Numbers the account names and the messages sent, so neither repeats between calls.
    int _serial = 0;
};

void TestMainWindowChatSearch::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    QVERIFY(_kit.signIn());

    // People whose names the search finds by a prefix of their own, in numbers around the
    // contact section's largest height.
    QVERIFY(addPeople(QStringLiteral("三人检索"), 3));
    // Nine contacts are the most that stay below the height limit and ten the first to reach it,
    // so these two groups stand on either side of it.
    QVERIFY(addPeople(QStringLiteral("九人检索"), 9));
    QVERIFY(addPeople(QStringLiteral("十人检索"), 10));
    QVERIFY(addPeople(QStringLiteral("多人检索"), 12));
    // Characters a query would take for its own unless encoded.
    QVERIFY(addPeople(QStringLiteral("R&D 检索#"), 1));
    // Owned by 102 with demo as a member, so that demo's search can find it.
    QVERIFY(!addDiscussion(kLoneDiscussion, QStringLiteral("102")).isEmpty());

    const QVariantList discussions =
        _kit.server()
            .signedJson("GET", QStringLiteral("/pda/101/discussion?type=3&order_id=&page_size=100&ids="), {},
                        QStringLiteral("demo"), QStringLiteral("demo123"))
            .value(QStringLiteral("discussions"))
            .toList();
    for (const QVariant &record : discussions) {
        // The id is looked up by name because the server assigns it; the check after the loop
        // stops the run when the discussion is not there.
        if (record.toMap().value(QStringLiteral("name")).toString() == QString::fromUtf8(DemoAccounts::MarketDiscussionName))
            _marketId = record.toMap().value(QStringLiteral("id")).toString();
    }
    QVERIFY(!_marketId.isEmpty());
}

void TestMainWindowChatSearch::init()
{
    // A recent session left by an earlier test would be loaded by the next window, so tests that
    // want one store it after this.
    clearRecentSessions();
}

void TestMainWindowChatSearch::cleanup()
{
    // A fault set by a test stays on the server, and clearing it here works even when a failed
    // check has ended the test early.
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
}

std::unique_ptr<CircleDiskDialog> TestMainWindowChatSearch::openChatWindow()
{
    auto window = _kit.open({{QStringLiteral("page"), QStringLiteral("chat")}});
    if (window && !waitChatPageReady(*window))
        window.reset();
    return window;
}

bool TestMainWindowChatSearch::addPeople(const QString &prefix, int count)
{
    // One account per person: an account has one user per company.
    for (int i = 1; i <= count; ++i) {
        // The number follows the prefix, giving 三人检索1 to 三人检索3, so a search for the prefix finds
        // the whole group.
        const QVariantMap user{{QStringLiteral("company_id"), 1},
                               {QStringLiteral("name"), QStringLiteral("%1%2").arg(prefix).arg(i)}};
        // The account name takes the running serial, not i, which starts again at 1 for every
        // prefix and would produce the same account name twice.
        const QVariantMap reply = _kit.server().admin(QStringLiteral("account"),
                                                      {{QStringLiteral("username"), QStringLiteral("search%1").arg(++_serial)},
                                                       {QStringLiteral("password"), QStringLiteral("demo123")},
                                                       {QStringLiteral("users"), QVariantList{user}}});
        // The server reports refusals in the reply's result; logging the reply keeps its reason in
        // the test output.
        if (reply.value(QStringLiteral("result")).toInt() != 200) {
            qWarning() << "person not added:" << reply;
            return false;
        }
    }
    return true;
}

QString TestMainWindowChatSearch::addDiscussion(const QString &name, const QString &ownerId)
{
    const QVariantMap body{{QStringLiteral("company_id"), 1},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("owner_id"), ownerId.toLongLong()},
                           {QStringLiteral("type"), 0},
                           {QStringLiteral("members"), QVariantList{101}}};
    return _kit.server().admin(QStringLiteral("discussion"), body).value(QStringLiteral("id")).toString();
}

// --- The search page ---

void TestMainWindowChatSearch::sectionHeights_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("contacts");
    // The expected section height, 25 px plus 32 px a contact, capped at 320.
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("discussionCaption");

    // 25 + 3 × 32 = 121.
    QTest::newRow("3 contacts") << "三人检索" << 3 << 121 << false;
    // 25 + 9 × 32 = 313, the last height below the cap.
    QTest::newRow("9 contacts") << "九人检索" << 9 << 313 << false;
    // 25 + 10 × 32 would be 345, so the cap of 320 applies, as it does for 12.
    QTest::newRow("10 contacts") << "十人检索" << 10 << 320 << false;
    QTest::newRow("12 contacts") << "多人检索" << 12 << 320 << false;
    // The blanks around the keyword must be dropped and & and # encoded for the one person to be
    // found: 25 + 32 = 57.
    QTest::newRow("1 contact, a keyword to encode") << " R&D 检索# " << 1 << 57 << false;
    // Without contacts the section shrinks to 0, caption included, instead of keeping the 25 px.
    QTest::newRow("a discussion only") << kLoneDiscussion << 0 << 0 << true;
}

// The contact section grows by 32 px a contact up to 320 px; the discussion caption shows
// only over discussions found.
void TestMainWindowChatSearch::sectionHeights()
{
    QFETCH(QString, keyword);
    QFETCH(int, contacts);
    QFETCH(int, height);
    QFETCH(bool, discussionCaption);

    // A new window for each row, so the heights do not come from the search before.
    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;

    // The first character shows the page searching at once.
    ui._searchEdit->setText(keyword.trimmed().left(1));
    // Checked without a wait: the page switches within setText, before any reply can have come.
    QCOMPARE(ui._contect_stackedWidget->currentIndex(), 3);
    QCOMPARE(tipShown(*window), kSearching);
    // Both sections stay out of sight until there is a result to show.
    QVERIFY(ui._contectorWidget->isHidden());
    QVERIFY(ui._discussWidget->isHidden());

    // The full keyword follows while the one-character search may still be running.
    QVERIFY(search(*window, keyword));
    // An exact count, so rows left over from the wider one-character search would show here.
    QCOMPARE(window->_contactSearchModel->rowCount(), contacts);
    QCOMPARE(window->_discussionSearchModel->rowCount() > 0, discussionCaption);
    QVERIFY(tipShown(*window).isEmpty());
    QVERIFY(tabsHidden(ui));
    // The section counts as shown even with no contacts; its height of 0 is what takes it off the
    // page.
    QVERIFY(!ui._contectorWidget->isHidden());
    QVERIFY(!ui._discussWidget->isHidden());
    // Minimum and maximum have to agree, which fixes the height; with only one of them set the
    // layout could still stretch or squeeze the section.
    QCOMPARE(ui._contectorWidget->minimumHeight(), height);
    QCOMPARE(ui._contectorWidget->maximumHeight(), height);
    QCOMPARE(!ui._discussWidgetTip->isHidden(), discussionCaption);
    // The contact rows show no tool tips.
    if (contacts > 0)
        QVERIFY(window->_contactSearchModel->index(0, 0).data(Qt::ToolTipRole).isNull());
}

void TestMainWindowChatSearch::nothingFound()
{
    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QVERIFY(search(*window, QStringLiteral("无此人也无此组")));
    // The same label that announced the search now tells its outcome, in place of both sections.
    QCOMPARE(tipShown(*window), kNothingFound);
    QVERIFY(ui._contectorWidget->isHidden());
    QVERIFY(ui._discussWidget->isHidden());
    // An empty result does not lead back to the tabs; that takes a cleared or blank box.
    QCOMPARE(ui._contect_stackedWidget->currentIndex(), 3);
    QVERIFY(tabsHidden(ui));
}

// The server's message shows as written: markup in it is text, not formatting.
void TestMainWindowChatSearch::failedDiscussionSearchShowsMessage()
{
    auto window = openChatWindow();
    QVERIFY(window);
    const QString message = QStringLiteral("<b>检索</b>暂不可用 & 稍后再试");
    // Set after the page is ready, so that the fault meets the search and not the requests made
    // while the window opens.
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/101/discussion")},
                                                  {"method", "GET"},
                                                  {"result", 500},
                                                  {"message", message}});
    QVERIFY(search(*window, QStringLiteral("李")));
    // The message shows although the keyword also fits contacts such as 李四: the failed half of the
    // search decides what the page shows.
    QCOMPARE(tipShown(*window), message);
    // As rich text the tags would disappear into formatting and the message would not read as the
    // server wrote it.
    QCOMPARE(window->_discussionSearchTip->textFormat(), Qt::PlainText);
    QCOMPARE(window->_ui->_contect_stackedWidget->currentIndex(), 3);
    QVERIFY(tabsHidden(*window->_ui));
}

// The button (and Return, through the window's event filter) searches the box's text again,
// with the search box focused; over a blank box it goes back to the tabs.
void TestMainWindowChatSearch::searchButton()
{
    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QVERIFY(ui._searchEdit->isEnabled());
    QVERIFY(ui._searchContectBtn->isEnabled());
    QVERIFY(search(*window, QStringLiteral("三人检索")));

    DevServerProcess &server = _kit.server();
    // Reset after the first search has settled, so the single request counted below is the
    // button's.
    QVERIFY(server.resetRequestCounts());
    // Focus is taken away first; otherwise the later focus check could pass without the button
    // doing anything.
    ui._searchEdit->clearFocus();
    QTest::mouseClick(ui._searchContectBtn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(kContactSearch), 1, kChatWaitMs);
    // The fields are compared after decoding, so the keyword reads as typed and not in its encoded
    // form.
    QCOMPARE(queryFields(server.requestQueries(kContactSearch).constLast()).value(QStringLiteral("key")),
             QStringLiteral("三人检索"));
    QVERIFY(ui._searchEdit->hasFocus());
    // Waits for the second search to finish, so that the count comes from its answer.
    QVERIFY(QTest::qWaitFor([&] { return searchSettled(*window); }, kChatWaitMs));
    QCOMPARE(window->_contactSearchModel->rowCount(), 3);

    // Blanks alone: the list of the checked tab again, and no search.
    {
        // Keeps the box from reporting the change, which would itself lead back to the tabs. The
        // blanks are then seen first by the button's slot. The blocker ends with the block, before
        // the slot runs.
        const QSignalBlocker quiet(ui._searchEdit);
        ui._searchEdit->setText(QStringLiteral("   "));
    }
    window->searchContectBtnClicked();
    QCOMPARE(ui._contect_stackedWidget->currentIndex(), 0);
    QVERIFY(tabsShown(ui));
    // Still the one request from before, so the blanks were not sent as a keyword.
    QCOMPARE(server.requestCount(kContactSearch), 1);
}

void TestMainWindowChatSearch::clearingReturnsToCheckedTab_data()
{
    QTest::addColumn<QString>("tab");
    // Index of the tab's list in _contect_stackedWidget; the search page is 3 there.
    QTest::addColumn<int>("page");
    QTest::newRow("recent sessions") << "session" << 0;
    QTest::newRow("contacts") << "contacts" << 1;
    QTest::newRow("discussions") << "discussions" << 2;
}

void TestMainWindowChatSearch::clearingReturnsToCheckedTab()
{
    QFETCH(QString, tab);
    QFETCH(int, page);
    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // The tab is chosen before the search, since the checked button is what the window goes back
    // to.
    if (tab == QLatin1String("contacts"))
        ui._contector_btn->click();
    else if (tab == QLatin1String("discussions"))
        ui._discussGroup_btn->click();
    else
        ui._session_btn->click();

    QVERIFY(search(*window, QStringLiteral("李")));
    QCOMPARE(ui._contect_stackedWidget->currentIndex(), 3);
    ui._searchEdit->clear();
    // No wait here: the page changes within clear(), without asking the server.
    QCOMPARE(ui._contect_stackedWidget->currentIndex(), page);
    QVERIFY(tabsShown(ui));
}

void TestMainWindowChatSearch::resultOpensChat_data()
{
    // The keyword is the full name of the person or discussion; the row itself is then found by
    // id, so others with a similar name do no harm.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("discussion");
    QTest::newRow("contact") << "李四" << false;
    QTest::newRow("discussion") << QString::fromUtf8(DemoAccounts::MarketDiscussionName) << true;
}

// A result opens its chat; the chat stays the one sent into after the next keystroke has
// emptied the results it came from.
void TestMainWindowChatSearch::resultOpensChat()
{
    QFETCH(QString, keyword);
    QFETCH(bool, discussion);
    // The market discussion's id comes from the server, while 102 is the id the tests use for 李四.
    const QString id = discussion ? _marketId : QStringLiteral("102");

    QVERIFY(storeRecent({recentRecord(kEarlierChat, QStringLiteral("同事35(最近)"), 0, nowSeconds())}));
    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    // With another chat open and selected first, the checks below can show that the result
    // replaced it and cleared the selection in the recent list.
    QVERIFY(openRecent(*window, kEarlierChat));
    // The management buttons as no discussion leaves them: a search result keeps them.
    ui._renameDiscussBtn->setVisible(false);
    ui._changeMgrBtn->setVisible(true);
    // A text that stands for neither leaving nor dissolving, so any change made by opening the
    // result would be seen.
    ui._quitDiscussBtn->setText(QStringLiteral("?"));

    QVERIFY(search(*window, keyword));
    // The two models are different classes, so one branch is cast to the common base to give the
    // conditional a single type; the views below need the same.
    QAbstractItemModel *results = discussion ? static_cast<QAbstractItemModel *>(window->_discussionSearchModel)
                                             : window->_contactSearchModel;
    const int row = rowWithId(results, id);
    QVERIFY(row >= 0);
    QListView *view = discussion ? ui._searchDiscussionView : static_cast<QListView *>(ui._searchContectorView);
    const QModelIndex index = results->index(row, 0);
    // A row outside the visible part has its rectangle outside the viewport too, and the press
    // would miss it.
    view->scrollTo(index);
    // Pressing alone opens the chat, without a release. The event goes to the viewport, which is
    // where an item view takes its mouse input.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QVERIFY(waitSessionOpen(*window, id));

    QCOMPARE(window->_openSession.isDiscussion, discussion);
    QCOMPARE(window->_sessionModel->isDiscussion(), discussion);
    QCOMPARE(!ui._discussMemberWidget->isHidden(), discussion);
    // The chat did not come from the recent list, so that list may not go on marking the earlier
    // chat as the current one.
    QCOMPARE(window->_recentSessionModel->currentRow(), -1);
    QVERIFY(window->_recentSessionModel->currentSessionId().isEmpty());
    QVERIFY(selectedRecentRows(*window).isEmpty());
    // The three checks read back the odd mixture set above, which neither an owner's nor a
    // member's buttons would show.
    QVERIFY(ui._renameDiscussBtn->isHidden());
    QVERIFY(!ui._changeMgrBtn->isHidden());
    QCOMPARE(ui._quitDiscussBtn->text(), QStringLiteral("?"));

    // The next keystroke empties the results the chat was opened from.
    ui._searchEdit->setText(keyword + QStringLiteral("x"));
    // From here the index the chat was opened with points to nothing, so sending has to rely on
    // what the window kept of the open session.
    QCOMPARE(results->rowCount(), 0);
    // The serial makes the text unique, so a message from another row cannot be taken for this
    // one.
    const QString text = QStringLiteral("搜索后发送 %1").arg(++_serial);
    ui._contentTextBrowser->insertPlainText(text);
    window->sendMessage();
    // Asks the server which texts reached this chat; a message sent to the earlier chat would not
    // be among them.
    QTRY_VERIFY_WITH_TIMEOUT(sentTexts(_kit.server(), id, discussion).contains(text), kChatWaitMs);
}

// --- The contact card ---

void TestMainWindowChatSearch::everyListAsksForTheCard_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("rowId");
    // Filled for discussions alone and left empty elsewhere; a non-empty value is put into the
    // row's map as owner_id.
    QTest::addColumn<QString>("ownerId");
    QTest::addColumn<QString>("name");

    QTest::newRow("messages") << "chat" << "102" << "" << "李四";
    QTest::newRow("recent sessions") << "recent" << "111" << "" << "Beta";
    QTest::newRow("contact tree") << "contacts" << "102" << "" << "李四";
    // A discussion's card is its owner's.
    QTest::newRow("discussions") << "discussions" << _marketId << "102" << "李四";
    QTest::newRow("contact results") << "search" << "111" << "" << "Beta";
    QTest::newRow("discussion members") << "members" << "102" << "" << "李四";
}

// Sends each view's showCardDlg signal with a row made here, so the test covers the connection and
// the choice of person without needing that list to be loaded or scrolled.
void TestMainWindowChatSearch::everyListAsksForTheCard()
{
    QFETCH(QString, list);
    QFETCH(QString, rowId);
    QFETCH(QString, ownerId);
    QFETCH(QString, name);

    auto window = openChatWindow();
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    QStandardItemModel rows;
    auto *item = new QStandardItem(name);
    // The row id and the row map are set as the lists' own rows carry them; for a discussion the
    // id is not a person's, so the owner has to come from the map.
    item->setData(rowId, ItemDataRole::RowId);
    QVariantMap map{{QStringLiteral("id"), rowId}};
    if (!ownerId.isEmpty())
        map.insert(QStringLiteral("owner_id"), ownerId);
    item->setData(map, ItemDataRole::RowMap);
    rows.appendRow(item);
    const QModelIndex index = rows.index(0, 0);
    // The signals carry the pointer in screen coordinates, hence the mapping from the window.
    const QPoint pointer = window->mapToGlobal(QPoint(100, 100));

    QVERIFY(window->_cardDialog->isHidden());
    // The last branch takes the contact results, so a misspelt list name in the data would end up
    // there.
    if (list == QLatin1String("chat"))
        emit ui._chatTableView->showCardDlg(index, pointer);
    else if (list == QLatin1String("recent"))
        emit ui._recentSessionListView->showCardDlg(index, pointer);
    else if (list == QLatin1String("contacts"))
        emit ui._contectorTreeView->showCardDlg(index, pointer);
    else if (list == QLatin1String("discussions"))
        emit ui._discussTableView->showCardDlg(index, pointer);
    else if (list == QLatin1String("members"))
        emit ui._memberListView->showCardDlg(index, pointer);
    else
        emit ui._searchContectorView->showCardDlg(index, pointer);
    // The card opens within the signal; the person's name may follow later, which is why the next
    // check waits.
    QVERIFY(!window->_cardDialog->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(cardName(*window), name, kChatWaitMs);
}

void TestMainWindowChatSearch::cardPlacement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QPoint>("pos");
    // 0 and 1 put the card to the right of the pointer, 2 and 3 to its left; the odd values are
    // those where it had to move up from the bottom edge.
    QTest::addColumn<int>("direction");

    // A window of 1000 × 700 and a card of 350 × 210.
    QTest::newRow("top left") << QPoint(100, 100) << QPoint(115, 70) << 0;
    // Moved up: y = 650 + 25 − 210 = 465, while x stays 15 px right of the pointer.
    QTest::newRow("bottom left") << QPoint(100, 650) << QPoint(115, 465) << 1;
    // To the left with the top as usual: x = 900 − 350 − 10 = 540 and y = 100 − 30 = 70.
    QTest::newRow("top right") << QPoint(900, 100) << QPoint(540, 70) << 2;
    // In this corner the gap is 5 px smaller than at the top right: x = 900 − 350 + 5 = 555.
    QTest::newRow("bottom right") << QPoint(900, 650) << QPoint(555, 465) << 3;
    // The card just fits: right edge 999 = 1000 − 1, bottom edge 699.
    QTest::newRow("fits to the right edge") << QPoint(634, 100) << QPoint(649, 70) << 0;
    QTest::newRow("one pixel too wide") << QPoint(650, 100) << QPoint(290, 70) << 2;
    // Top edge 519 − 30 = 489, and 489 + 210 = 699 is still below the window's 700.
    QTest::newRow("fits to the bottom edge") << QPoint(100, 519) << QPoint(115, 489) << 0;
    // 490 + 210 = 700 no longer fits, so the card moves up to 520 + 25 − 210 = 335.
    QTest::newRow("one pixel too low") << QPoint(100, 520) << QPoint(115, 335) << 1;
}

void TestMainWindowChatSearch::cardPlacement()
{
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, pos);
    QFETCH(int, direction);
    // A static function of plain sizes, so the edges can be tested to the pixel without a window
    // whose size the desktop might change.
    const CircleDiskDialog::CardPlacement placement =
        CircleDiskDialog::cardPlacement(pointer, QSize(350, 210), QRect(0, 0, 1000, 700));
    QCOMPARE(placement.pos, pos);
    QCOMPARE(placement.direction, direction);
}

void TestMainWindowChatSearch::cardBesidePointer_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<int>("direction");
    QTest::newRow("top left") << false << false << 0;
    QTest::newRow("bottom left") << false << true << 1;
    QTest::newRow("top right") << true << false << 2;
    QTest::newRow("bottom right") << true << true << 3;
}

// In the window itself: the card beside a pointer near each corner stays inside the window.
void TestMainWindowChatSearch::cardBesidePointer()
{
    QFETCH(bool, right);
    QFETCH(bool, bottom);
    QFETCH(int, direction);

    auto window = openChatWindow();
    QVERIFY(window);
    // Gives a real row for the card to be asked from, unlike the tests that build their own model.
    QVERIFY(search(*window, QStringLiteral("李四")));
    const QModelIndex index = window->_contactSearchModel->index(rowWithId(window->_contactSearchModel, QStringLiteral("102")), 0);
    QVERIFY(index.isValid());

    const QRect area = window->rect();
    // The pointer sits 40 px inside the right and bottom edges, too close for the card on that
    // side. At the top, y = 60 leaves room for the 30 px the card rises above it.
    const QPoint local(right ? area.right() - 40 : 40, bottom ? area.bottom() - 40 : 60);
    // The slot takes a screen position, whereas cardPlacement below works in the window's own
    // coordinates.
    window->showCardDlgSlot(index, window->mapToGlobal(local));
    CardDialog *card = window->_cardDialog;
    QVERIFY(!card->isHidden());
    // Recomputed with the card's real size, so the expectation holds whatever size the card has on
    // this platform.
    const CircleDiskDialog::CardPlacement placement = CircleDiskDialog::cardPlacement(local, card->size(), area);
    QCOMPARE(placement.direction, direction);
    QCOMPARE(card->pos(), placement.pos);
    QVERIFY(area.contains(card->geometry()));
}

void TestMainWindowChatSearch::cardStaysWhenHeadingOntoIt_data()
{
    QTest::addColumn<QString>("edge");
    // Pixels added to the x of the named edge; negative values lie to its left.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("stays");
    QTest::newRow("15 px left of the card") << "left" << -15 << true;
    QTest::newRow("16 px left of the card") << "left" << -16 << false;
    QTest::newRow("just inside the left edge") << "left" << 15 << true;
    QTest::newRow("15 px right of the card") << "right" << 15 << true;
    QTest::newRow("16 px right of the card") << "right" << 16 << false;
    // Being above the card is not enough: away from both side edges the pointer is not taken to be
    // heading for it.
    QTest::newRow("over its middle") << "middle" << 0 << false;
}

// A pointer leaving a row towards the card keeps it; anywhere else it goes.
void TestMainWindowChatSearch::cardStaysWhenHeadingOntoIt()
{
    QFETCH(QString, edge);
    QFETCH(int, offset);
    QFETCH(bool, stays);

    auto window = openChatWindow();
    QVERIFY(window);
    QStandardItemModel rows;
    auto *item = new QStandardItem(QStringLiteral("李四"));
    item->setData(QStringLiteral("102"), ItemDataRole::RowId);
    rows.appendRow(item);
    // Brings the card up first; the test is about the second call, made without a row.
    window->showCardDlgSlot(rows.index(0, 0), window->mapToGlobal(QPoint(100, 100)));
    CardDialog *card = window->_cardDialog;
    QVERIFY(!card->isHidden());

    // The card's position is relative to its window, so it is mapped to the screen, where the
    // pointer is given.
    const QRect onScreen(card->mapToGlobal(QPoint(0, 0)), card->size());
    int x = onScreen.center().x();
    if (edge == QLatin1String("left"))
        x = onScreen.left() + offset;
    else if (edge == QLatin1String("right"))
        x = onScreen.right() + offset;
    // An invalid index stands for the pointer having left the rows. It lies 40 px above the card
    // in all cases, so the outcome depends on x alone.
    window->showCardDlgSlot(QModelIndex(), QPoint(x, onScreen.top() - 40));
    QCOMPARE(!card->isHidden(), stays);
}

// Adding and removing a frequent contact on a card: the contact tree's node follows, and a box
// says so.
void TestMainWindowChatSearch::frequentContactNotices()
{
    auto window = openChatWindow();
    QVERIFY(window);
    // Someone who is not one of demo's frequent contacts yet.
    const QString other = QString::fromUtf8(DemoAccounts::NoCircleUserId);
    // Beta being there shows that the frequent contacts have loaded; without this, the other
    // person's absence could simply mean an empty tree.
    QVERIFY(frequentContact(*window, QString::fromUtf8(DemoAccounts::BetaUserId)).isValid());
    ORGTreeModel *tree = window->_contactModel;
    // The parent index is fetched anew on every call, since an index kept from before might not
    // survive the tree's changes. The frequent contacts hang under the first top-level node.
    const auto listed = [&] { return rowWithId(tree, other, tree->index(0, 0)) >= 0; };
    QVERIFY(!listed());

    // The card's own client is used, so its results reach the window the way they do when the card
    // is used by hand.
    CardClient *client = window->_cardDialog->cardClient();
    {
        // A recorder for each half, so that its list holds just the one box expected there.
        MessageRecorder boxes;
        client->addFriend(other);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{QStringLiteral("添加常用联系人成功")}, kChatWaitMs);
        // The box and the tree are waited for separately, as the tree may follow later.
        QTRY_VERIFY_WITH_TIMEOUT(listed(), kChatWaitMs);
    }
    {
        MessageRecorder boxes;
        // Undoes the addition, so the server's frequent contacts end as they began.
        client->deleteFriend(other);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{QStringLiteral("取消常用联系人成功")}, kChatWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!listed(), kChatWaitMs);
    }
}

// Supplies main() with the application object the widgets need. The moc include after it belongs
// to the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(TestMainWindowChatSearch)
#include "tst_mainwindowchatsearch.moc"
