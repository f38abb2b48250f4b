// The side panel's docking in file-manager windows: the layout as a table of rectangles, and the
// controller of a real hub (its monitor, its panel) against file-manager windows the test plays.
// The hub's sync engine never gets past analysing (the server holds the filter list back), so
// the test alone says what is synced.

#include "CacheService.h"

#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ExplorerMonitor.h"
#include "ExplorerPanel.h"
#include "ExplorerPanelLayout.h"
#include "ExplorerPanelWidget.h"
#include "ExplorerSessionObjects.h"
#include "FakeFileManagerWindows.h"
#include "HTTPRequestQueue.h"
#include "LogCapture.h"
#include "LoginHubStart.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "SessionObjectFactories.h"
#include "SessionTimers.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "TestSettingsSandbox.h"
#include "UserDatabase.h"
#include "AppPaths.h"
#include "User.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int kForeverMs = 600000;
constexpr int kWaitMs = 20000;
constexpr FileManagerWindowId kWindow = 7;
constexpr FileManagerWindowId kOtherWindow = 8;

// The fake's default view area: a host of 800 × 500 at (100, 100), the view holder its right
// 640 px.
const QRect kHost(100, 100, 800, 500);
const QRect kHolder(260, 100, 640, 500);

// Where the controller put the panel (the fake without widgets embeds nothing: the panel stays a
// window of its own, whose geometry the platform may shift by a frame).
QRect placed(const QWidget *panel)
{
    return QRect(panel->pos(), panel->size());
}

QString moveView(FileManagerWindowId window, int width, int height = 500)
{
    return QStringLiteral("move view %1 0,0 %2x%3").arg(window).arg(width).arg(height);
}

} // namespace

class TestExplorerPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void layout_data();
    void layout();

    void docksIntoTheFrontWindowAtStart();
    void narrowWindowCollapsesAndStaysCollapsed();
    void toggleLaysOutAgain();
    void frontWindowHoldingAPanelIsRaisedNotDocked();
    void enterWithoutFolderKeepsTheSelection();
    void selectionReportsReachThePanel();
    void runEndRefreshesTheFolder_data();
    void runEndRefreshesTheFolder();
    void leavingTheFolderRestoresTheView();
    void logoutWithAPanelDockedRestoresTheView();
    void closedWindowTakesThePanelWithIt();

private:
    void holdFilterList();
    bool startHub();
    // The hub started, and the user has clicked into the window: the monitor follows its
    // selection and its size from then on. The calls so far are forgotten.
    bool startTrackedHub();
    ExplorerPanel *controller() const { return _hub->explorerPanel(); }
    ExplorerPanelWidget *panel() const { return controller()->panelWidget(); }
    QAbstractButton *button(const char *name) const
    {
        return panel() ? panel()->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr;
    }
    QString localPath(const QString &name) const { return _sync->localPath(name); }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    std::unique_ptr<DevServerProcess> _server;
    std::unique_ptr<TestSettingsSandbox> _sandbox;
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<FakeFileManagerWindows> _windows;
    std::shared_ptr<CacheService> _hub;
};

void TestExplorerPanel::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterExplorerSessionObjects();
}

void TestExplorerPanel::cleanupTestCase()
{
    SessionObjectFactories::setCacheServiceFactory(nullptr);
}

void TestExplorerPanel::holdFilterList()
{
    QVERIFY(_server->holdSyncFilterList(QString::fromLatin1(DemoAccounts::DemoUserId), kForeverMs));
    SessionTimers::setInterval(SessionTimers::SyncFilterFallback, kForeverMs);
}

void TestExplorerPanel::init()
{
    if (QByteArray(QTest::currentTestFunction()) == "layout")
        return;
    _server = std::make_unique<DevServerProcess>();
    QString error;
    QVERIFY2(_server->start(&error), qPrintable(error));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    holdFilterList();
    _sandbox = std::make_unique<TestSettingsSandbox>();
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server->host()));
    QVERIFY(_sync->local().create("a.txt", "A"));
    QVERIFY(_sync->local().create("b.txt", "B"));
    QVERIFY(_sync->local().create("docs/x.txt", "X"));
    QVERIFY(_sync->markAllSynced());
    // The window is open on the sync folder, in front, before the login.
    _windows = std::make_unique<FakeFileManagerWindows>();
    _windows->addWindow(kWindow, _sync->syncDir());
}

void TestExplorerPanel::cleanup()
{
    if (_sync)
        _sync->session().setCacheService(nullptr);
    _hub.reset();
    _windows.reset();
    _sync.reset();
    _sandbox.reset();
    HTTPRequestQueue::setSharedInstance(nullptr);
    SessionTimers::reset();
    if (_server)
        _server->printLogTailIfTestFailed();
    _server.reset();
}

bool TestExplorerPanel::startHub()
{
    _hub = gTestStartLoginHub(*_sync, kWaitMs);
    return _hub != nullptr;
}

bool TestExplorerPanel::startTrackedHub()
{
    if (!startHub())
        return false;
    _windows->bringToFront(kWindow);
    ExplorerMonitor *monitor = _hub->explorerMonitor();
    if (!QTest::qWaitFor([&] { return monitor->isLocationTracking() && monitor->isSelectionTracking(); }, kWaitMs))
        return false;
    // The resize notice that follows the check.
    QTest::qWait(300);
    _windows->clearCalls();
    return panel() != nullptr;
}

void TestExplorerPanel::layout_data()
{
    QTest::addColumn<QRect>("host");
    QTest::addColumn<QRect>("holder");
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<QRect>("view");
    QTest::addColumn<bool>("collapse");
    QTest::addColumn<QRect>("panel"); // null: not placed

    QTest::newRow("wide, expanded: the view gives up the panel's width")
        << kHost << kHolder << false << true << true << QRect(0, 0, 320, 500) << false << QRect(481, 0, 320, 500);
    QTest::newRow("wide, collapsed: 20 px, 9 px past the edge")
        << kHost << kHolder << true << true << true << QRect(0, 0, 620, 500) << false << QRect(789, 0, 20, 500);
    QTest::newRow("narrow: collapses")
        << QRect(100, 100, 400, 500) << QRect(260, 100, 240, 500) << false << true << true << QRect(0, 0, 220, 500)
        << true << QRect(389, 0, 20, 500);
    QTest::newRow("widened again: stays collapsed")
        << kHost << kHolder << true << true << true << QRect(0, 0, 620, 500) << false << QRect(789, 0, 20, 500);
    QTest::newRow("a gap as wide as the panel: the view keeps its width")
        << kHost << QRect(260, 100, 320, 480) << false << true << true << QRect(0, 0, 320, 480) << false
        << QRect(481, 0, 320, 480);
    QTest::newRow("a gap narrower than the panel")
        << kHost << QRect(260, 100, 500, 480) << false << true << true << QRect(0, 0, 320, 480) << false
        << QRect(481, 0, 320, 480);
    QTest::newRow("view below a toolbar: the panel starts level with it")
        << kHost << QRect(260, 140, 640, 460) << false << true << true << QRect(0, 0, 320, 460) << false
        << QRect(481, 40, 320, 460);
    QTest::newRow("no width") << kHost << QRect(900, 100, 0, 500) << false << true << false << QRect() << false
                              << QRect();
    QTest::newRow("holder right of the area") << kHost << QRect(950, 100, 100, 500) << false << true << false
                                              << QRect() << false << QRect();
    QTest::newRow("leave: the view's full width back")
        << kHost << kHolder << false << false << true << QRect(0, 0, 640, 500) << false << QRect();
    QTest::newRow("leave, collapsed") << kHost << kHolder << true << false << true << QRect(0, 0, 640, 500) << false
                                      << QRect();
}

void TestExplorerPanel::layout()
{
    QFETCH(QRect, host);
    QFETCH(QRect, holder);
    QFETCH(bool, collapsed);
    QFETCH(bool, show);
    QFETCH(QRect, panel);

    const ExplorerPanelLayout layout = ExplorerPanelLayout::compute(host, holder, collapsed, show);
    QTEST(layout.moveView, "moves");
    if (!layout.moveView)
        return;
    QTEST(layout.view, "view");
    QTEST(layout.collapse, "collapse");
    QCOMPARE(layout.placePanel, !panel.isNull());
    if (layout.placePanel)
        QCOMPARE(layout.panel, panel);
}

void TestExplorerPanel::docksIntoTheFrontWindowAtStart()
{
    _windows->setSelection(kWindow, {QStringLiteral("a.txt")});
    QVERIFY(startHub());

    QVERIFY(panel());
    QCOMPARE(controller()->hostWindow(), kWindow);
    QVERIFY(_windows->holdsPanel(kWindow));
    QCOMPARE(_windows->calls(), (QStringList{QStringLiteral("embed 7"), moveView(kWindow, 320)}));
    QCOMPARE(placed(panel()), QRect(481, 0, 320, 500));
    QVERIFY(panel()->isVisible());
    // The window and its selection reached the controller, the panel and the hub's accessor.
    QCOMPARE(controller()->folderPath(), _sync->syncDir());
    QCOMPARE(controller()->selectedNames(), QStringList{QStringLiteral("a.txt")});
    QVERIFY(button("shareButton")->isEnabled());
    QCOMPARE(_hub->explorerWindowShowingSyncDir(), kWindow);
}

void TestExplorerPanel::narrowWindowCollapsesAndStaysCollapsed()
{
    QVERIFY(startTrackedHub());
    QSignalSpy toggled(panel(), &ExplorerPanelWidget::menuToggled);

    _windows->resizeViewArea(kWindow, QRect(100, 100, 400, 500), QRect(260, 100, 240, 500));
    QTRY_COMPARE(_windows->calls(), QStringList{moveView(kWindow, 220)});
    QVERIFY(panel()->menuHidden());
    QCOMPARE(placed(panel()), QRect(389, 0, 20, 500));
    // Collapsed by the layout, not by the user: no toggle is reported.
    QCOMPARE(toggled.count(), 0);

    _windows->clearCalls();
    _windows->resizeViewArea(kWindow, kHost, kHolder);
    QTRY_COMPARE(_windows->calls(), QStringList{moveView(kWindow, 620)});
    QVERIFY(panel()->menuHidden());
}

void TestExplorerPanel::toggleLaysOutAgain()
{
    QVERIFY(startHub());
    QAbstractButton *handle = button("_hideMenu");
    QVERIFY(handle);
    _windows->clearCalls();

    handle->click();
    QCOMPARE(_windows->calls(), QStringList{moveView(kWindow, 620)});
    QCOMPARE(placed(panel()), QRect(789, 0, 20, 500));
    handle->click();
    QCOMPARE(_windows->calls(), (QStringList{moveView(kWindow, 620), moveView(kWindow, 320)}));
    QCOMPARE(placed(panel()), QRect(481, 0, 320, 500));
}

void TestExplorerPanel::frontWindowHoldingAPanelIsRaisedNotDocked()
{
    QVERIFY(startHub());
    ExplorerPanelWidget *const docked = panel();
    _windows->addWindow(kOtherWindow, localPath(QStringLiteral("docs")));
    _windows->clearCalls();

    controller()->explorerEnterOurFavourFolder(kOtherWindow, localPath(QStringLiteral("docs")), {});
    // Window 7 is still in front and holds the panel: raised and laid out again, no second one.
    QCOMPARE(_windows->calls(), (QStringList{QStringLiteral("raise panel 7"), moveView(kWindow, 320)}));
    QCOMPARE(panel(), docked);
    QCOMPARE(controller()->hostWindow(), kWindow);
}

void TestExplorerPanel::enterWithoutFolderKeepsTheSelection()
{
    QVERIFY(startHub());
    const QString docs = localPath(QStringLiteral("docs"));
    controller()->explorerSelectionChanged(docs, {QStringLiteral("x.txt")});
    QVERIFY(button("showFileRevisionHistoryButton")->isEnabled());

    controller()->explorerEnterOurFavourFolder(kWindow, QString(), {});
    QCOMPARE(controller()->folderPath(), docs);
    QCOMPARE(controller()->selectedNames(), QStringList{QStringLiteral("x.txt")});
    QVERIFY(button("showFileRevisionHistoryButton")->isEnabled());
}

void TestExplorerPanel::selectionReportsReachThePanel()
{
    QVERIFY(startTrackedHub());
    // Through the monitor: a selection in the window becomes the panel's.
    _windows->select(kWindow, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    QTRY_COMPARE(controller()->selectedNames(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    QVERIFY(button("shareButton")->isEnabled());
    QVERIFY(button("moveToCircleButton")->isEnabled());
    QVERIFY(!button("showFileRevisionHistoryButton")->isEnabled());

    // A dialog of the panel's took the selection: every file button goes off.
    emit panel()->selectionChanged();
    QVERIFY(controller()->selectedNames().isEmpty());
    QCOMPARE(controller()->folderPath(), _sync->syncDir());
    for (const char *name : {"shareButton", "moveToCircleButton", "showFileRevisionHistoryButton"})
        QVERIFY2(!button(name)->isEnabled(), name);
}

void TestExplorerPanel::runEndRefreshesTheFolder_data()
{
    QTest::addColumn<bool>("withFolder");
    QTest::newRow("a folder is known") << true;
    QTest::newRow("no folder yet") << false;
}

void TestExplorerPanel::runEndRefreshesTheFolder()
{
    QFETCH(bool, withFolder);
    // Not readable at start, so the panel docks through a foreground check, without a folder.
    _windows->setAddressReadable(kWindow, false);
    // c.txt waits for a run: nothing for it yet.
    QVERIFY(_sync->local().create("c.txt", "C"));
    QVERIFY(startHub());
    QVERIFY(!panel());
    _windows->setAddressReadable(kWindow, true);
    _windows->bringToFront(kWindow);
    QTRY_VERIFY(panel());
    QVERIFY(controller()->folderPath().isEmpty());
    QVERIFY(UserDatabase(_sync->databasePath()).updateUnsyncedItem(QStringLiteral("\\c.txt"), 1, 1));
    if (withFolder) {
        controller()->explorerSelectionChanged(_sync->syncDir(), {QStringLiteral("c.txt")});
        QVERIFY(!button("shareButton")->isEnabled());
    }
    _windows->clearCalls();

    // The run synced it.
    QVERIFY(UserDatabase(_sync->databasePath()).initializeTempUnyncedTable());
    emit _hub->syncEngine()->syncFinished();
    QCOMPARE(_windows->calls(), withFolder ? QStringList{QStringLiteral("refresh %1").arg(_sync->syncDir())}
                                           : QStringList());
    QCOMPARE(button("shareButton")->isEnabled(), withFolder);
}

void TestExplorerPanel::leavingTheFolderRestoresTheView()
{
    QVERIFY(startTrackedHub());
    QPointer<ExplorerPanelWidget> docked = panel();

    // Into a sub-folder: still ours.
    _windows->navigate(kWindow, localPath(QStringLiteral("docs")));
    QTest::qWait(300);
    QVERIFY(docked);
    // Out of the folder, into a sibling whose name starts alike.
    const QString sibling = _sync->syncDir() + QStringLiteral("2");
    _windows->navigate(kWindow, sibling);
    QTRY_VERIFY(!docked);
    QVERIFY(_windows->calls().contains(moveView(kWindow, 640)));
    QCOMPARE(controller()->hostWindow(), FileManagerWindowId(0));
    QVERIFY(!_windows->holdsPanel(kWindow));
    // The window seen last stays the hub's answer.
    QCOMPARE(_hub->explorerWindowShowingSyncDir(), kWindow);
}

void TestExplorerPanel::logoutWithAPanelDockedRestoresTheView()
{
    QVERIFY(startHub());
    QPointer<ExplorerPanelWidget> docked = panel();
    _windows->clearCalls();

    _sync->session().setCacheService(nullptr);
    _hub.reset();
    QVERIFY(!docked);
    QCOMPARE(_windows->calls(), QStringList{moveView(kWindow, 640)});
    QVERIFY(!_windows->holdsPanel(kWindow));
}

void TestExplorerPanel::closedWindowTakesThePanelWithIt()
{
    _windows.reset();
    _windows = std::make_unique<FakeFileManagerWindows>();
    _windows->setBackedByWidgets(true);
    _windows->addWindow(kWindow, _sync->syncDir());
    QVERIFY(startHub());
    QPointer<ExplorerPanelWidget> docked = panel();
    QVERIFY(docked);
    QCOMPARE(docked->parentWidget(), _windows->windowWidget(kWindow)->findChild<QWidget *>(QStringLiteral("viewArea")));

    // The window closes by the user's hand; the panel inside goes with it, and the leave that
    // follows finds nothing to restore.
    _windows->closeWindow(kWindow);
    QVERIFY(!docked);
    controller()->explorerLeaveOurFavourFolder();
    QVERIFY(!panel());
    QCOMPARE(controller()->hostWindow(), FileManagerWindowId(0));
}

QTEST_MAIN(TestExplorerPanel)
#include "tst_explorerpanel.moc"
