// The main window's frame, against a devserver with the demo account signed in: the state a
// caller finds after construction, the three pages, the first-run tip, Backspace, the dynamic
// button, and the window registry opening the window or raising the open one.
#include "ActionResultTip.h"
#include "AppSettings.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "DialogAutoAnswer.h"
#include "HasNewMsgToolButton.h"
#include "MainWindowTestKit.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "TrayWindowRoutes.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QPushButton>
#include <QtTest>

// Each test builds its own window and reads its private widgets directly, so nothing carries over
// from one window to the next except the signed-in session in _kit. Plain QCOMPARE marks state
// that must hold as soon as a slot returns; the QTRY forms mark state that may need the event loop
// first, such as the title bar's height. The last test lets the window registry build the window
// instead of the kit.
class TestMainWindowFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startState();
    void pageSwitch_data();
    void pageSwitch();
    void dragUploadTipOnce();
    void backspaceGoesUpOnlyWhenBackEnabled();
    void dynamicButtonShowsUnseenActions();
    void openThroughRegistryRaises();

private:

    // QtTest runs the whole class on one object, so the session that initTestCase signs in is
    // still there for later tests and data rows.
    MainWindowTestKit _kit;
};

namespace {

// The order is the page order: position 0, 1 or 2 in this list is also the page's index in the
// stacked widget and the checkedTab value in pageSwitch_data. Reordering it would break the loop
// over the tabs.
QList<HasNewMsgToolButton *> tabsOf(const CircleDiskDialog &window)
{
    TitleBarForm *form = MainWindowTestKit::titleBar(window)->ui.get();
    return {form->cloudDiskButton, form->syncDiskButton, form->chatButton};
}

int mainWindowCount()
{
    // topLevelWidgets() lists hidden windows too, so a main window that was closed but not
    // destroyed still counts. The comparison adds 1 for a main window and 0 for other widgets.
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<CircleDiskDialog *>(widget) != nullptr;
    return count;
}

} // namespace

// When this fails, QtTest skips the tests, so none of them runs without a session.
void TestMainWindowFrame::initTestCase()
{
    QVERIFY(_kit.signIn());
}

void TestMainWindowFrame::startState()
{
    // No page argument: what a caller finds before it runs a page slot.
    auto window = _kit.open({});
    QVERIFY(window);
    Ui::CloudDiskWidget &ui = *window->_ui;
    TitleBar *titleBar = MainWindowTestKit::titleBar(*window);
    // The start state matches no row of pageSwitch_data: page 2 is the chat page, but the title is
    // the cloud page's and the height of 170 is the one the sync page has. A caller therefore has
    // to run a page slot to get a consistent page.
    QCOMPARE(ui._cloud_stackedWidget->currentIndex(), 2);
    QTRY_COMPARE(titleBar->height(), 170);
    QCOMPARE(window->windowTitle(), QStringLiteral("云盘"));
    QCOMPARE(ui._cloud_UpDownListWidget->maximumHeight(), 0);
    QCOMPARE(window->_viewMode, 2);
    // isHidden() reads the widget's own flag, so these checks do not depend on whether the window
    // around it is on the screen.
    QVERIFY(window->_actionResultTip->isHidden());
    QVERIFY(window->_shadowLabel->isHidden());
    QVERIFY(window->_sharerSuggestList->isHidden());
    // With plain text, markup in a message is shown as typed and not interpreted.
    QCOMPARE(window->_actionResultTip->findChild<QLabel *>(QStringLiteral("_resultLabel"))->textFormat(), Qt::PlainText);

    // Nothing selected yet: the item commands wait for a selection.
    const QList<QWidget *> disabled{ui._download_widget, ui._more_widget};
    for (QWidget *control : disabled)
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    // Uploads, the transfer list, the view modes, new items, the activity feed, the special
    // views, the sync folder, the download settings and the menu work from the start.
    const QList<QWidget *> enabled{ui._cloudDisk_btn,  ui._upload_cloud_btn, ui._cloud_UpDownListBtn,
                                   ui._uploadMenu_btn, ui._fileListMenu_btn, ui._new_widget,
                                   ui._newFolder_cloud_btn, titleBar->ui->dynamicButton,
                                   ui._myShareDisk_btn, ui._taShareDisk_btn, ui._outerLink_btn, ui._recycle_btn,
                                   ui._syncDisk_btn, ui._downloadSetup_btn, titleBar->ui->menuButton};
    for (QWidget *control : enabled)
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(MainWindowTestKit::waitForListing(*window));
}

// The loading column is written into the window before the slot runs; overlay is what must show
// afterwards. They differ on the chat row, where loading is true and the overlay must still be
// hidden.
void TestMainWindowFrame::pageSwitch_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("titleBarHeight");
    QTest::addColumn<int>("checkedTab");
    QTest::addColumn<bool>("syncStrip");
    QTest::addColumn<bool>("overlay");

    QTest::newRow("cloud") << QByteArray("cloudDiskBtnClicked") << false << 0 << "云盘" << 60 << 0 << false << false;
    QTest::newRow("cloud while loading")
        << QByteArray("cloudDiskBtnClicked") << true << 0 << "云盘" << 60 << 0 << false << true;
    // The one row with the sync strip, and the one where the title bar is 170 high and not 60.
    QTest::newRow("sync") << QByteArray("syncDiskBtnClicked") << false << 1 << "同步盘" << 170 << 1 << true << false;
    QTest::newRow("chat") << QByteArray("chatBtnClicked") << true << 2 << "聊天" << 60 << 2 << false << false;
}

void TestMainWindowFrame::pageSwitch()
{
    QFETCH(QByteArray, slot);
    QFETCH(bool, loading);
    QFETCH(int, page);
    QFETCH(QString, title);
    QFETCH(int, titleBarHeight);
    QFETCH(int, checkedTab);
    QFETCH(bool, syncStrip);
    QFETCH(bool, overlay);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    TitleBar *titleBar = MainWindowTestKit::titleBar(*window);
    const QList<HasNewMsgToolButton *> tabs = tabsOf(*window);
    // A changed text and a set mark let the checks below tell a page that resets the chat tab from
    // one that leaves it alone.
    tabs.at(2)->setText(QStringLiteral("新消息"));
    tabs.at(2)->setHasNewMsg(true);
    // Set by hand with no request behind it, so the state cannot change by itself before the slot
    // reads it.
    window->_loading = loading;

    // Calling by name lets one body serve every row. invokeMethod returns false when no such slot
    // exists, so a renamed slot fails here.
    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.constData()));

    QCOMPARE(window->_ui->_cloud_stackedWidget->currentIndex(), page);
    QCOMPARE(window->windowTitle(), title);
    QTRY_COMPARE(titleBar->height(), titleBarHeight);
    // Checks the unchecked tabs as well: for checkedTab 1 the expected states are false, true,
    // false.
    for (int tab = 0; tab < tabs.size(); ++tab)
        QCOMPARE(tabs.at(tab)->isChecked(), tab == checkedTab);
    QCOMPARE(!titleBar->ui->_syncDiskWidget->isHidden(), syncStrip);
    QVERIFY(titleBar->ui->_rollWidget->isHidden());
    QWidget *loadingOverlay = MainWindowTestKit::loadingOverlay(*window);
    QVERIFY(loadingOverlay);
    QCOMPARE(!loadingOverlay->isHidden(), overlay);
    // The chat page clears the tab's new-message mark; the others leave it.
    QCOMPARE(tabs.at(2)->hasNewMsg(), page != 2);
    QCOMPARE(tabs.at(2)->text(), page == 2 ? QStringLiteral("聊天") : QStringLiteral("新消息"));

    // Leaving for the chat page always takes the loading animation away.
    window->chatBtnClicked();
    QVERIFY(loadingOverlay->isHidden());
}

void TestMainWindowFrame::dragUploadTipOnce()
{
    // The first window clears this setting, so it is turned on here to keep the test independent
    // of earlier runs.
    gAppSetShowDragUploadTip(true);
    auto first = _kit.open();
    QVERIFY(first);
    QVERIFY(first->_dragTipLabel);
    QVERIFY(!first->_dragTipLabel->isHidden());
    QVERIFY(!gAppShowDragUploadTip());

    auto second = _kit.open();
    QVERIFY(second);
    // The second window has no label at all, whereas the first one keeps its label and only hides
    // it.
    QVERIFY(!second->_dragTipLabel);

    first->hideShadowTipLabel();
    QVERIFY(first->_dragTipLabel->isHidden());
    QVERIFY(MainWindowTestKit::waitForListing(*first));
    QVERIFY(MainWindowTestKit::waitForListing(*second));
}

void TestMainWindowFrame::backspaceGoesUpOnlyWhenBackEnabled()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{"我的云盘"});
    QVERIFY(!window->_ui->_backButton->isEnabled());

    // At the root the key goes on to the default handling: no listing starts.
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    // A listing sets _loading before keyClick returns, as the second key press below shows, so
    // checking at once is enough to prove that none began.
    QVERIFY(!window->_loading);
    QCOMPARE(window->_folderIdPath, QStringList{"-1"});

    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("工作资料")));
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), (QStringList{"我的云盘", "工作资料"}));
    QVERIFY(window->_ui->_backButton->isEnabled());
    // Entering the folder sent the same kind of request. Without the reset, the final count would
    // include it and not be 1.
    QVERIFY(_kit.server().resetRequestCounts());

    QTest::keyClick(window.get(), Qt::Key_Backspace);
    QVERIFY(window->_loading);
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QCOMPARE(window->_folderIdPath, QStringList{"-1"});
    QCOMPARE(MainWindowTestKit::breadcrumb(*window), QStringList{"我的云盘"});
    QVERIFY(MainWindowTestKit::rowNames(*window).contains(QStringLiteral("工作资料")));
    QVERIFY(!window->_ui->_backButton->isEnabled());
    QCOMPARE(_kit.server().requestCount(QStringLiteral("GET /pda/{uid}/my_disk/{id}")), 1);
}

void TestMainWindowFrame::dynamicButtonShowsUnseenActions()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QToolButton *dynamicButton = MainWindowTestKit::titleBar(*window)->ui->dynamicButton;
    UserManager *session = _kit.fixture().session();

    // The style sheet is read straight after the call, so the button has to follow the session's
    // state without waiting for the event loop.
    session->setCircleFlowState(QStringLiteral("order-1"), 2);
    QVERIFY(dynamicButton->styleSheet().contains(QStringLiteral("cloud_hasdynamic_normal.png")));
    session->setCircleFlowState(QStringLiteral("order-1"), 0);
    QVERIFY(dynamicButton->styleSheet().contains(QStringLiteral("cloud_dynamic_normal.png")));
    QVERIFY(!dynamicButton->styleSheet().contains(QStringLiteral("hasdynamic")));
    // Only the picture shows on the title bar: no dark square behind it.
    const QImage button = dynamicButton->grab().toImage();
    // Samples a pixel near the corner. A transparent one passes, and so does a light one:
    // lightness runs from 0 to 255, so a #202020 corner, at 32, fails the limit of 60.
    const QColor corner = button.pixelColor(1, 1);
    QVERIFY2(corner.alpha() == 0 || corner.lightness() > 60, qPrintable(corner.name(QColor::HexArgb)));
}

void TestMainWindowFrame::openThroughRegistryRaises()
{
    // A copy of what the window showed while it ran, because the checks come after it has closed.
    // The defaults, no windows and page -1, match no expected value, so a look that never happened
    // fails.
    struct Seen
    {
        bool routed = false;
        int windows = 0;
        int page = -1;
        QString title;
    };
    Seen transferList;
    Seen chat;
    // The routed argument is the result of the route call, and it is evaluated before this body
    // runs. Page, title and window count are therefore read after the route has done its work.
    const auto look = [](CircleDiskDialog *window, bool routed) {
        return Seen{routed, mainWindowCount(), window->_ui->_cloud_stackedWidget->currentIndex(), window->windowTitle()};
    };
    int answered = 0;
    // The tray asks for the window while it runs: the open one is given the page, none is built.
    DialogAutoAnswer::Scope scope([&](QDialog *dialog) {
        auto *window = qobject_cast<CircleDiskDialog *>(dialog);
        // Other dialogs are turned away and not counted, so answered counts main windows alone.
        if (!window)
            return int(QDialog::Rejected);
        ++answered;
        // Starting on the chat page makes page 0 proof that the transfer list route switched
        // pages; the chat route then has to switch back to page 2.
        window->chatBtnClicked();
        transferList = look(window, TrayWindowRoutes::openTransferList(0));
        chat = look(window, TrayWindowRoutes::openChat(QStringLiteral("102")));
        return int(QDialog::Accepted);
    });
    QVERIFY(WindowRegistry::run(QStringLiteral("CircleDiskDialog"), {}));

    QCOMPARE(answered, 1);
    QVERIFY(transferList.routed);
    QCOMPARE(transferList.windows, 1);
    QCOMPARE(transferList.page, 0);
    QCOMPARE(transferList.title, QStringLiteral("云盘"));
    QVERIFY(chat.routed);
    QCOMPARE(chat.windows, 1);
    QCOMPARE(chat.page, 2);
    QCOMPARE(chat.title, QStringLiteral("聊天"));
    // The window lived as long as it ran.
    QTRY_COMPARE(mainWindowCount(), 0);
}

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindowFrame)
#include "tst_mainwindowframe.moc"
