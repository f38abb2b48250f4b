// The main window's sync page and its menu against a devserver with the demo account signed
// in and the login's own sync engine: the page's texts per engine state, the progress, the
// pause, the finished view and its waits, the current file, the used space, the log, the
// preferences and the moving of the sync folder, the sync folder's window; the menu's
// entries; the registry's pages of the side panel.
#include "AppPaths.h"
#include "BaseDialog.h"
#include "CacheService.h"
#include "CircleDiskDialog.h"
#include "CopyFileForChangeSyncDir.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExplorerSessionObjects.h"
#include "FakeFileManagerWindows.h"
#include "FileSyncerQueue.h"
#include "FormatHelpers.h"
#include "HasNewMsgToolButton.h"
#include "MainWindowTestKit.h"
#include "MessageRecorder.h"
#include "MetaTypes.h"
#include "SessionObjectFactories.h"
#include "ServerFolderModifier.h"
#include "SessionTimers.h"
#include "StandInOpener.h"
#include "SyncDetailModel.h"
#include "SyncingModel.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// Stands in for the preferences window, which this program does not link: found among the open
// dialogs under the real one's class name, with the signal the sync page follows.
class PreferenceDialog : public BaseDialog
{
    Q_OBJECT
public:
    using BaseDialog::BaseDialog;

signals:
    // The tests emit it by hand from inside a DialogAutoAnswer callback, so it arrives while the
    // window under test is still in the call that opened the dialog. An empty folder is sent too,
    // in sameFolderStartsNoMove, and must start no move.
    void startChangeSyncDir(QString folder);
};

namespace {

// Goes into the paths of the faults set on the devserver, so it must name the account that the kit
// signs in. With another id a fault would match no request and the engine would run on unslowed.
const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kPreferences = QStringLiteral("PreferenceDialog");
const QString kMainWindow = QStringLiteral("CircleDiskDialog");
// Lives in the user options file. Tests remove the key before a report and take its presence
// afterwards as proof that the finished view was written.
const QString kLastSyncKey = QStringLiteral("app/lastsynctime");
// The first number counts what is done and the second the total: three items pending of three read
// (0/3), and arg(3).arg(4) gives (3/4).
const QString kProgress = QStringLiteral("正在进行同步(%1/%2)，请稍等...");
const QString kAnalysing = QStringLiteral("正在查找文件变化，请稍等...");
// The limit in milliseconds for a real run against the devserver. It is twice the 30000 ms by
// which driveEngine slows a request, so one slowed request alone does not use it up.
constexpr int kRunMs = 60000;

// The file-manager window the login's hub reports as showing the sync folder (0: none).
FileManagerWindowId gSeenWindow = 0;

// The login's services as they are, but for the window their monitor saw.
class SeenWindowHub : public CacheService
{
public:
    using CacheService::CacheService;
    // Reads a global because the session makes the hub through the factory and the tests hold no
    // pointer to it. A value set at any moment counts from the next call on.
    FileManagerWindowId explorerWindowShowingSyncDir() const override { return gSeenWindow; }
};

// The arguments of every preferences window asked for, and the windows made.
QList<QVariantMap> gPreferenceArguments;
// Counts windows made, while the list above counts sets of arguments applied. The two together
// tell a new window from an open one that was switched: the first adds to both, the second to the
// list alone.
int gPreferencesMade = 0;

// The pointer stays the title bar's own and is good for as long as the window lives. After a
// window.reset() it has to be fetched again from the new window.
TitleBarForm *strip(const CircleDiskDialog &window)
{
    return MainWindowTestKit::titleBar(window)->ui.get();
}

// Asks the session at each call because the engine belongs to the login: after the move of the
// sync folder there is another one and the old one is destroyed. Don't keep the pointer across a
// sign-in. It can be null, which driveEngine checks.
SyncEngine *engine()
{
    return UserManager::sharedInstance()->syncEngine();
}

// Belongs to the login like the engine, so it is looked up anew as well and can be null. The tests
// emit its signals themselves to play the part of running transfers.
FileSyncerQueue *relay()
{
    return UserManager::sharedInstance()->fileSyncerQueue();
}

// QSettings cannot be copied, so this relies on the returned temporary being built directly in the
// caller's place; a named local variable would not compile here. Objects on the same file within
// one process share their values, so what the window stores through its own object can be read
// here at once.
QSettings options()
{
    return QSettings(gAppUserOptionsPath(), QSettings::IniFormat);
}

// Reports with the same id and path mean the same item: a second one updates the listed row and
// adds none, which currentFile and movedSyncFolderIsFollowed rely on. Give each item of a list its
// own id, as progressTexts does with p1 to p5.
FSNode pendingNode(const QString &id, const QString &itemPath, qint64 size)
{
    FSNode node(itemPath, false);
    node.id = id;
    node.file_size = size;
    node.state = 0;
    return node;
}

// The time is the present one in whole seconds, so rows made in quick succession can carry the
// same stamp. Tests that need a cause of failure set error_desc afterwards.
FileSyncLog logRow(const QString &itemPath, int state)
{
    FileSyncLog log;
    log.item_path = itemPath;
    log.state = state;
    log.sync_timestamp = quint32(QDateTime::currentSecsSinceEpoch());
    return log;
}

// Separators become "---", so one comparison of the list checks the entries, their order and their
// grouping together.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// Compares the whole text and returns the first match, or null if there is none.
// companySwitchEntry takes the null as proof that the entry is absent; the callers that trigger
// the result at once need the text to match exactly.
QAction *menuEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// isVisibleTo asks whether the overlay would be seen if the window were shown, so the answer does
// not depend on the window being on the screen. A hidden widget between the two still makes it
// false. The cast is there because the call takes a non-const pointer; it changes nothing.
bool spinnerShown(const CircleDiskDialog &window)
{
    return MainWindowTestKit::loadingOverlay(window)->isVisibleTo(const_cast<CircleDiskDialog *>(&window));
}

bool panelShown(const CircleDiskDialog &window)
{
    return window._syncResultPanel->isVisibleTo(const_cast<CircleDiskDialog *>(&window));
}

} // namespace

// One login serves the whole class: initTestCase signs in, and cleanup takes the engine back to
// rest for the next test. Qt Test runs the slots in the order of their declaration, which matters
// at the end: movedSyncFolderIsFollowed changes the sync folder, logoutClosesAndForgets has to
// sign in again itself, and quitKeepsThePassword leaves the session in the middle of a login, so
// it comes last.
class TestMainWindowSyncPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stateTable_data();
    void stateTable();
    void progressTexts();
    void pauseAndSyncNow();
    void conflictButtonAndLater();
    void finishedWithConflicts_data();
    void finishedWithConflicts();
    void finishedWaitsForTheSidePanel();
    void runThatLeftFailuresIsNotFinished_data();
    void runThatLeftFailuresIsNotFinished();
    void noFinishedViewMidRun_data();
    void noFinishedViewMidRun();
    void pageBuiltShowsTheEngineNow_data();
    void pageBuiltShowsTheEngineNow();
    void syncPageStatusTest_data();
    void syncPageStatusTest();
    void currentFile_data();
    void currentFile();
    void usedSpace_data();
    void usedSpace();
    void logFilter_data();
    void logFilter();
    void clearingKeepsConflicts();
    void failuresTheDatabaseRefusedAreListed();
    void preferencesPages();
    void sameFolderStartsNoMove();
    void browseToSyncDir_data();
    void browseToSyncDir();
    void registryPages_data();
    void registryPages();
    void menuSyncEntry_data();
    void menuSyncEntry();
    void toggleSyncPausesOrStarts();
    void companySwitchEntry();
    void settingsOpensNoSecond();
    void movedSyncFolderIsFollowed();
    void logoutClosesAndForgets();
    void quitKeepsThePassword();

private:
    // The situations driveEngine can set up, apart from the engine's own SyncEngine::State. Inside
    // this class a bare Paused or Failed means this enum, and the engine's values need their
    // prefix. The data tables carry it as an int, which the tests cast back.
    enum EngineState { Finished, Paused, Analysing, Syncing, Failed };
    // Drives the login's engine into a state, holding it there through a slowed server.
    bool driveEngine(EngineState state);
    std::unique_ptr<CircleDiskDialog> syncPage();
    void clearLogs();

    // Holds the devserver and the login for the whole run. The windows are locals of the test
    // functions, so they are gone before the kit is.
    MainWindowTestKit _kit;
};

void TestMainWindowSyncPage::initTestCase()
{
    // The registrations and the hub's factory come before signIn, because the login made there is
    // the one that has to use them.
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    gAppRegisterSyncFolderRelocation();
    SessionObjectFactories::setCacheServiceFactory(
        [](const QString &syncDir) { return std::make_shared<SeenWindowHub>(syncDir); });
    // A walk waits for the filter list as long as the test holds it.
    SessionTimers::setInterval(SessionTimers::SyncFilterFallback, 20000);
    // The first callback makes a window and the second applies the arguments. The second also runs
    // without the first when a window is already open, and preferencesPages tells the two cases
    // apart by that.
    WindowRegistry::registerKind(
        kPreferences,
        [](const QVariantMap &) -> QWidget * {
            ++gPreferencesMade;
            return new PreferenceDialog;
        },
        [](QWidget *window, const QVariantMap &arguments) {
            gPreferenceArguments << arguments;
            if (arguments.contains(QStringLiteral("position")))
                window->move(arguments.value(QStringLiteral("position")).toPoint());
        });
    // If either check fails, Qt Test runs none of the test functions. The login starts a sync by
    // itself, so the wait for the engine to settle gives the first test the same start as the
    // later ones.
    QVERIFY(_kit.signIn());
    QVERIFY(_kit.settleSyncEngine(kRunMs));
}

// These are globals and outlive a test. Without the reset the counts would add up:
// preferencesPages leaves three windows made, while settingsOpensNoSecond expects to find one
// after its first.
void TestMainWindowSyncPage::init()
{
    gPreferenceArguments.clear();
    gPreferencesMade = 0;
    gSeenWindow = 0;
}

void TestMainWindowSyncPage::cleanup()
{
    // A preferences window left open by one test would be found by the next, which would then see
    // it switched or raised where it expects a new one.
    BaseDialog::closeAllDialogsExcept({});
    // The relay's flags last as long as the login. A panel left visible with its animation
    // unfinished would make the next test's finished view wait, and a total left over would show
    // in its progress text. A test can end without a login, hence the check for null.
    if (relay()) {
        relay()->setPanelVisible(false);
        relay()->setAnimationFinished(true);
        relay()->setTotalCount(0);
    }
    // The log rows and the engine are those of the login, so there is nothing to clear or settle
    // without one. The logs go first so that conflicts inserted by a test do not colour the next
    // finished view.
    if (UserManager::sharedInstance()->state() == UserManager::LoggedIn) {
        clearLogs();
        QVERIFY(_kit.settleSyncEngine(kRunMs));
    }
    _kit.server().printLogTailIfTestFailed();
}

// Settles the engine and then brings it into the wanted state, either by a call or by a fault on
// the devserver that holds or breaks a request. It returns false if the state is not reached in
// time. A fault set here is still in force on return, so a test that wants the engine to go on
// sends fault/clear first.
bool TestMainWindowSyncPage::driveEngine(EngineState state)
{
    // Settling first gives each state the same start, so one test can ask for several in turn, as
    // finishedWaitsForTheSidePanel does with Paused and then Failed.
    SyncEngine *sync = engine();
    if (!sync || !_kit.settleSyncEngine(kRunMs))
        return false;
    DevServerProcess &server = _kit.server();
    const QString run = QStringLiteral("/pda/%1/sync").arg(kUserId);
    switch (state) {
    case Finished:
        // A settled engine is already in this state.
        return true;
    case Paused:
        // The state changes within the call, so it is checked at once and no event loop has to
        // run.
        sync->stopSyncing(true);
        return sync->state() == SyncEngine::Paused;
    case Analysing:
        // Delaying the filter list keeps the walk waiting, and with it the engine in its analysis.
        // The fallback interval raised in initTestCase is what keeps the engine from going on
        // without the list too soon.
        server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/filter_ext/filter_exts").arg(kUserId)},
                                               {"method", "GET"},
                                               {"delay_ms", 30000}});
        sync->triggerTimeout();
        return QTest::qWaitFor([sync] { return sync->state() == SyncEngine::Analysing; }, 10000);
    case Syncing:
        // An empty walk result is handed to the engine in place of a real walk, which takes it
        // straight to the request to the server. That request is held for 30000 ms, so the engine
        // stays in Syncing while the test looks at the page.
        server.admin(QStringLiteral("fault"), {{"path", run}, {"method", "PUT"}, {"delay_ms", 30000}});
        sync->dirWalked(WalkResult());
        return sync->state() == SyncEngine::Syncing;
    case Failed:
        // One request is answered with 500, and "times" 1 uses the fault up with it, so the
        // engine's later retry is not hit by it. The state follows from the server's answer, so
        // this case has to wait where Syncing does not.
        server.admin(QStringLiteral("fault"), {{"path", run}, {"method", "PUT"}, {"result", 500}, {"times", 1}});
        sync->dirWalked(WalkResult());
        return QTest::qWaitFor([sync] { return sync->state() == SyncEngine::Failed; }, 20000);
    }
    // Each enum value returns in the switch, so this is reached by a number outside the enum
    // alone, such as a wrong cast from a data table.
    return false;
}

// Opens the window on the sync page and clicks the tab of running transfers, so the tests start
// from the same tab. Which tab is checked matters: with the log's tab the page shows no spinner.
// The caller owns the window and has to check it for null.
std::unique_ptr<CircleDiskDialog> TestMainWindowSyncPage::syncPage()
{
    auto window = _kit.open({{QStringLiteral("page"), QStringLiteral("syncDisk")}});
    if (window)
        window->_ui->_syncing_btn->click();
    return window;
}

void TestMainWindowSyncPage::clearLogs()
{
    // The first call leaves the conflicts in place, so they are fetched and removed one by one.
    // The loop goes over a list already read, so removing rows does not disturb it.
    UserDatabase database;
    database.clearFileSyncLogExceptConflict();
    for (const FileSyncLog &log : database.findFileSyncLogList(14))
        database.removeFileSyncLogByItemPatnAndConflict(log);
}

// What the page shows per engine state: a failed run reads as a pause.
void TestMainWindowSyncPage::stateTable_data()
{
    QTest::addColumn<SyncEngine::State>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dateLine"); // "before": unchanged; "finished": the last-sync line
    QTest::addColumn<int>("panel"); // 0 hidden, 1 shown, 2 unchanged
    QTest::addColumn<bool>("spinner");

    QTest::newRow("analysing") << SyncEngine::Analysing << "正在查找文件变化…" << kAnalysing << "暂停同步" << ""
                               << 0 << true;
    // With nothing listed there is no count to show, so the strip keeps the text of the analysis
    // and not the one that came with the report.
    QTest::newRow("syncing, nothing listed") << SyncEngine::Syncing << "同步中…" << kAnalysing << "暂停同步"
                                             << "before" << 0 << false;
    QTest::newRow("finished") << SyncEngine::Finished << "同步已完成" << "已同步完成" << "立即同步" << "finished"
                              << 1 << false;
    QTest::newRow("paused") << SyncEngine::Paused << "同步已暂停" << "同步已暂停" << "立即同步" << "before" << 2
                            << false;
    // Button, date line and panel are the same as for a pause; the text alone tells the user that
    // the retry comes by itself.
    QTest::newRow("failed") << SyncEngine::Failed << "同步未完成，稍后自动重试" << "同步未完成，稍后自动重试" << "立即同步" << "before" << 2
                            << false;
}

void TestMainWindowSyncPage::stateTable()
{
    QFETCH(SyncEngine::State, state);
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QString, button);
    QFETCH(QString, dateLine);
    QFETCH(int, panel);
    QFETCH(bool, spinner);
    auto window = syncPage();
    QVERIFY(window);
    // The opposite of what the rows expect is put in place first: marker texts, a hidden panel, a
    // shown spinner and no stored time. A slot that did nothing would leave these behind and fail.
    strip(*window)->_syncDate_label->setText(QStringLiteral("before"));
    strip(*window)->_syncResult_label->setText(QStringLiteral("before"));
    window->_syncResultPanel->hide();
    window->showLoading(QPoint(0, 0));
    options().remove(kLastSyncKey);

    // The report goes straight to the window while the engine itself stays at rest, so the row
    // tests the window's reaction and needs no run.
    window->slotSyncProgressChanged(state, text);

    QCOMPARE(strip(*window)->_syncResult_label->text(), status);
    QCOMPARE(strip(*window)->_circleSyncBtn->text(), button);
    const QString date = strip(*window)->_syncDate_label->text();
    // The line is compared with the stored value and not with the clock, so the check holds even
    // if a second passes. It also ties the two together: what is shown is what was stored.
    if (dateLine == QLatin1String("finished")) {
        const QString stored = options().value(kLastSyncKey).toString();
        QVERIFY(!stored.isEmpty());
        QCOMPARE(date, QStringLiteral("上次同步完成时间:%1").arg(stored));
    } else {
        QCOMPARE(date, dateLine);
        QVERIFY(!options().contains(kLastSyncKey));
    }
    // The panel was hidden before the report, so unchanged means that it is still hidden.
    if (panel != 2)
        QCOMPARE(panelShown(*window), panel == 1);
    else
        QVERIFY(!panelShown(*window));
    QCOMPARE(spinnerShown(*window), spinner);
    // The overlay is placed from the centre of the stack of tabs, moved 50 to the left and 200
    // down. For a stack of 800 by 600, rect().center() is (399, 299) and the overlay's corner
    // lands on (349, 499).
    if (spinner) {
        const QWidget *sync = window->_ui->_sync_stackedWidget;
        QCOMPARE(MainWindowTestKit::loadingOverlay(*window)->pos(), sync->rect().center() + QPoint(-50, 200));
    }
}

// The progress of the pending list: the stored total grows to the list's size; a pause keeps
// its texts against later reports.
void TestMainWindowSyncPage::progressTexts()
{
    auto window = syncPage();
    QVERIFY(window);
    // The total starts below the size of the list: the first two items fit into 2, and the third
    // raises it to 3.
    relay()->setTotalCount(2);
    for (int i = 1; i <= 3; ++i)
        emit relay()->queueStateChanged(pendingNode(QStringLiteral("p%1").arg(i), QStringLiteral("\\待同步%1.txt").arg(i), 10));
    QCOMPARE(window->_syncingModel->pendingCount(), 3);
    QCOMPARE(relay()->totalCount(), 3);
    QCOMPARE(strip(*window)->_syncResult_label->text(), kProgress.arg(0).arg(3));
    QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("暂停同步"));
    QVERIFY(!panelShown(*window));

    // After the pause a fourth item and a late Syncing report come in. Both must leave the strip's
    // texts alone, so a report still on its way cannot make a paused sync look like a running one.
    window->slotSyncProgressChanged(SyncEngine::Paused, QStringLiteral("同步已暂停"));
    emit relay()->queueStateChanged(pendingNode(QStringLiteral("p4"), QStringLiteral("\\待同步4.txt"), 10));
    window->slotSyncProgressChanged(SyncEngine::Syncing, QStringLiteral("同步中…"));
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("同步已暂停"));
    QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("立即同步"));

    // A new run's analysis ends the pause's hold; the total grew with the list meanwhile.
    window->slotSyncProgressChanged(SyncEngine::Analysing, QStringLiteral("正在查找文件变化…"));
    // The total stands at 4 because the item that came in during the pause was counted although
    // the texts did not move. This item is the one still to be done, so the strip reads (3/4).
    window->_syncingModel->taskStateChanged(pendingNode(QStringLiteral("p5"), QStringLiteral("\\待同步5.txt"), 10));
    QCOMPARE(relay()->totalCount(), 4);
    QCOMPARE(strip(*window)->_syncResult_label->text(), kProgress.arg(3).arg(4));
    window->_syncingModel->reloadQueue();
}

// Pause and sync now act on the login's engine and rest the button for a second.
void TestMainWindowSyncPage::pauseAndSyncNow()
{
    auto window = syncPage();
    QVERIFY(window);
    QToolButton *button = strip(*window)->_circleSyncBtn;
    // The slowed request keeps the run going until the click, so the button has something to
    // pause. The report is also handed over by hand below, so the button's text does not depend on
    // when the engine's own signal arrives.
    QVERIFY(driveEngine(Syncing));
    window->slotSyncProgressChanged(SyncEngine::Syncing, QStringLiteral("同步中…"));
    QCOMPARE(button->text(), QStringLiteral("暂停同步"));

    button->click();
    QCOMPARE(engine()->state(), SyncEngine::Paused);
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("同步已暂停"));
    QCOMPARE(button->text(), QStringLiteral("立即同步"));
    // The rest is checked right after the click and again as it ends. The limit of 5000 ms is well
    // above the second it lasts, to allow for a slow machine.
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);

    // The delay set by driveEngine has to go before the click, or the new run would be held by it
    // as well. The spy is made before the click too, so that it catches the very first report.
    _kit.server().admin(QStringLiteral("fault/clear"));
    QSignalSpy reports(engine(), &SyncEngine::syncProgressChanged);
    button->click();
    QCOMPARE(button->text(), QStringLiteral("暂停同步"));
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
    // Sync now after a pause begins with a new analysis; it does not take up the paused request
    // where it stopped.
    QCOMPARE(reports.first().first().value<SyncEngine::State>(), SyncEngine::Analysing);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    // The engine's state is waited for first and the label second, because the window's finished
    // view can follow the engine by a moment.
    QTRY_COMPARE_WITH_TIMEOUT(engine()->state(), SyncEngine::Finished, kRunMs);
    QTRY_COMPARE_WITH_TIMEOUT(strip(*window)->_syncResult_label->text(), QStringLiteral("已同步完成"), 5000);
}

// "进入处理" only shows the conflicts; "下次处理" puts them off.
void TestMainWindowSyncPage::conflictButtonAndLater()
{
    auto window = syncPage();
    QVERIFY(window);
    QSignalSpy reports(engine(), &SyncEngine::syncProgressChanged);
    // The button acts by its text. Setting the text by hand is enough to make the click open the
    // conflicts, so a change to the wording also changes what a click does unless both are changed
    // together.
    strip(*window)->_circleSyncBtn->setText(QStringLiteral("进入处理"));
    strip(*window)->_circleSyncBtn->click();
    QVERIFY(window->_ui->_syncConflict_btn->isChecked());
    QVERIFY(!window->_ui->_syncing_btn->isChecked() && !window->_ui->_synced_btn->isChecked());
    QCOMPARE(window->_ui->_sync_stackedWidget->currentIndex(), 2);
    // Unlike pause and sync now, this action does not rest the button. The short wait after it
    // gives a queued start of a run the time to show up in the spy before its absence is checked.
    QVERIFY(strip(*window)->_circleSyncBtn->isEnabled());
    QTest::qWait(300);
    QVERIFY(reports.isEmpty());
    QCOMPARE(engine()->state(), SyncEngine::Finished);

    strip(*window)->_dealConflict_label->setText(QStringLiteral("<a href='1'>下次处理</a>"));
    emit strip(*window)->_dealConflict_label->linkActivated(QStringLiteral("1"));
    QVERIFY(strip(*window)->_dealConflict_label->text().isEmpty());
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("已同步完成"));
    QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("立即同步"));

    // Goes back to the first tab, so that the link in the result panel has to switch to the
    // conflicts itself.
    window->_ui->_syncing_btn->click();
    emit window->_syncConflictLinkLabel->linkActivated(QStringLiteral("1"));
    QCOMPARE(window->_ui->_sync_stackedWidget->currentIndex(), 2);
    QVERIFY(window->_ui->_syncConflict_btn->isChecked());

    // The next run takes the link away: it belongs to the finished run.
    strip(*window)->_dealConflict_label->setText(QStringLiteral("<a href='1'>下次处理</a>"));
    window->slotSyncProgressChanged(SyncEngine::Analysing, QStringLiteral("正在查找文件变化"));
    QVERIFY(strip(*window)->_dealConflict_label->text().isEmpty());
}

// A run finished with two conflicts, as the finished report and as the conflict refresh word it.
void TestMainWindowSyncPage::finishedWithConflicts_data()
{
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("head");
    // Both rows send the same state, and the text of the report alone picks the wording. The strip
    // and the panel's headline each have two variants, which belong together in pairs.
    QTest::newRow("finished") << "同步已完成" << "已同步完成，发现 2 个冲突文件" << "已同步完成，但是有文件冲突";
    QTest::newRow("finished with conflicts") << "同步已完成(解决冲突)" << "完成同步，发现 2 个冲突文件"
                                             << "同步完成，但是有文件冲突";
}

void TestMainWindowSyncPage::finishedWithConflicts()
{
    QFETCH(QString, reported);
    QFETCH(QString, status);
    QFETCH(QString, head);
    auto window = syncPage();
    QVERIFY(window);
    {
        // The rows are inserted after the page was opened, so the count of 2 can only come from
        // reading the database again on the report. Two different kinds of conflict are used to
        // show that they are counted together.
        UserDatabase database;
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\冲突一.txt"), FileSyncLog::ConflictA)));
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\冲突二.txt"), FileSyncLog::ConflictB)));
    }
    window->slotSyncProgressChanged(SyncEngine::Finished, reported);

    QCOMPARE(strip(*window)->_syncResult_label->text(), status);
    QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("进入处理"));
    QVERIFY(strip(*window)->_dealConflict_label->text().contains(QStringLiteral("下次处理")));
    QCOMPARE(window->_syncResultHeadLabel->text(), head);
    QVERIFY(window->_syncConflictLinkLabel->text().startsWith(QStringLiteral("有2个文件产生冲突")));
    QCOMPARE(window->_ui->_syncConflict_btn->text(), QStringLiteral("同步冲突(2)"));
    QCOMPARE(window->_conflictModel->rowCount(), 2);
    QVERIFY(panelShown(*window));

    // The conflicts resolved elsewhere: the next finished run says so.
    clearLogs();
    // The same report as before now finds no conflicts. The tab's text has to lose its number and
    // the link its text, or the page would go on offering files that no longer need a decision.
    window->slotSyncProgressChanged(SyncEngine::Finished, QStringLiteral("同步已完成"));
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("已同步完成"));
    QCOMPARE(window->_ui->_syncConflict_btn->text(), QStringLiteral("同步冲突"));
    QCOMPARE(window->_syncResultHeadLabel->text(), QStringLiteral("已完成所有同步"));
    QVERIFY(window->_syncConflictLinkLabel->text().isEmpty());
}

// The finished view waits for the side panel's animation; with the engine paused (or its run
// failed) meanwhile the conflict refresh shows that.
void TestMainWindowSyncPage::finishedWaitsForTheSidePanel()
{
    auto window = syncPage();
    QVERIFY(window);
    strip(*window)->_syncDate_label->setText(QStringLiteral("before"));
    options().remove(kLastSyncKey);
    // The wait needs both: a panel that is visible and an animation that has not ended. cleanup
    // puts both back.
    relay()->setPanelVisible(true);
    relay()->setAnimationFinished(false);

    window->slotSyncProgressChanged(SyncEngine::Finished, QStringLiteral("同步已完成"));
    // Long enough for a view that was merely late to appear. The date line and the stored time
    // must both be untouched, since they are written together.
    QTest::qWait(1200);
    QCOMPARE(strip(*window)->_syncDate_label->text(), QStringLiteral("before"));
    QVERIFY(!options().contains(kLastSyncKey));

    // No second report is sent. The window has to notice the end of the animation by itself and
    // then write the view it had put off.
    relay()->setAnimationFinished(true);
    QTRY_VERIFY_WITH_TIMEOUT(strip(*window)->_syncDate_label->text().startsWith(QStringLiteral("上次同步完成时间:")), 5000);
    QVERIFY(options().contains(kLastSyncKey));

    // The animation is marked as running again, so that refreshSyncResult meets the wait and has
    // to fall back on the engine's state.
    relay()->setAnimationFinished(false);
    QVERIFY(driveEngine(Paused));
    // The engine's own report may already have reached the page. Marking both texts right before
    // the call shows that refreshSyncResult wrote them.
    strip(*window)->_syncResult_label->setText(QStringLiteral("before"));
    strip(*window)->_circleSyncBtn->setText(QStringLiteral("before"));
    window->refreshSyncResult();
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("同步已暂停"));
    QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("立即同步"));

    // A run that failed is not shown as a pause: its retry comes by itself.
    QVERIFY(driveEngine(Failed));
    window->refreshSyncResult();
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("同步未完成，稍后自动重试"));
    QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("立即同步"));
}

void TestMainWindowSyncPage::runThatLeftFailuresIsNotFinished_data()
{
    QTest::addColumn<bool>("olderConflict"); // a conflict of an earlier run waits in the log
    QTest::newRow("no conflict") << false;
    QTest::newRow("an older conflict") << true;
}

// A run that left failures (a download the server refused) has not finished the sync: the
// strip never says 已同步完成 then, whatever conflicts wait to be resolved (they are offered
// beside it), and its retry finishes once the server answers.
void TestMainWindowSyncPage::runThatLeftFailuresIsNotFinished()
{
    QFETCH(bool, olderConflict);
    // Inserted before the page is built and before the run, so it counts as a conflict that the
    // failed run did not cause.
    if (olderConflict)
        QVERIFY(UserDatabase().insertFileSyncLog(logRow(QStringLiteral("\\冲突.txt"), FileSyncLog::ConflictA)));
    auto window = syncPage();
    QVERIFY(window);
    // A file created on the server is one that the next run has to download. The fault's path
    // holds that file's remote id, so the other requests go through, and without "times" it lasts
    // until it is cleared.
    ServerFolderModifier remote(_kit.server(), kUserId);
    const QString file = QStringLiteral("未能下载.txt");
    QVERIFY(remote.create(file, "content"));
    const QString info = QStringLiteral("/pda/%1/fcommon/%2/get_download_info").arg(kUserId, remote.remoteId(file));
    _kit.server().admin(QStringLiteral("fault"), {{"path", info}, {"method", "GET"}, {"result", 500}});
    // Runs on an early return from a failed check as well. It is declared after the objects it
    // uses, so they still exist when it runs. Without it the fault and the file would stay on the
    // server for the later tests.
    const auto cleanUp = qScopeGuard([&] {
        _kit.server().admin(QStringLiteral("fault/clear"));
        remote.remove(file);
    });

    engine()->triggerTimeout();
    // The state alone would not do: it is Finished before the run starts too. failuresLeft tells
    // the end of this run from the rest before it.
    QTRY_VERIFY_WITH_TIMEOUT(engine()->state() == SyncEngine::Finished && engine()->failuresLeft(), kRunMs);
    QCOMPARE(engine()->currentText(), QStringLiteral("部分文件同步失败，稍后重试"));
    // With an older conflict the button offers to resolve it and the link to put it off, while the
    // strip's text and the headline still speak of the failures.
    const auto showsFailuresLeft = [olderConflict](CircleDiskDialog &shown) {
        QTRY_COMPARE_WITH_TIMEOUT(strip(shown)->_syncResult_label->text(),
                                  QStringLiteral("部分文件同步失败，稍后重试"), 5000);
        QCOMPARE(shown._syncResultHeadLabel->text(), QStringLiteral("部分文件同步失败，稍后重试"));
        QCOMPARE(strip(shown)->_circleSyncBtn->text(),
                 olderConflict ? QStringLiteral("进入处理") : QStringLiteral("立即同步"));
        QCOMPARE(strip(shown)->_dealConflict_label->text().isEmpty(), !olderConflict);
    };
    // A failed check inside the lambda returns from the lambda alone, so the test has to ask
    // whether it failed and stop by itself.
    showsFailuresLeft(*window);
    if (QTest::currentTestFailed())
        return;
    // So does the window opened again once it was closed.
    window.reset();
    // The new page was not there when the engine reported, so it has to ask the engine for its
    // failures. The old window is destroyed first, so two main windows do not exist side by side.
    window = syncPage();
    QVERIFY(window);
    showsFailuresLeft(*window);
    if (QTest::currentTestFailed())
        return;

    _kit.server().admin(QStringLiteral("fault/clear"));
    engine()->triggerTimeout();
    // Both conditions are needed again: Finished held before this run too, and the failures go
    // away when it succeeds.
    QTRY_VERIFY_WITH_TIMEOUT(engine()->state() == SyncEngine::Finished && !engine()->failuresLeft(), kRunMs);
    // With a conflict left the text has two possible beginnings, as finishedWithConflicts shows,
    // so the end with its count is checked and the beginning left open.
    if (olderConflict)
        QTRY_VERIFY_WITH_TIMEOUT(strip(*window)->_syncResult_label->text().endsWith(QStringLiteral("发现 1 个冲突文件")), 5000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(strip(*window)->_syncResult_label->text(), QStringLiteral("已同步完成"), 5000);
}

// While the engine analyses or syncs, no finished view is written, however it is asked for.
void TestMainWindowSyncPage::noFinishedViewMidRun_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("analysing") << int(Analysing);
    QTest::newRow("syncing") << int(Syncing);
}

void TestMainWindowSyncPage::noFinishedViewMidRun()
{
    QFETCH(int, state);
    auto window = syncPage();
    QVERIFY(window);
    // The engine is driven after the page is built and before the markers are set, so what the run
    // writes at its start is not taken for a finished view.
    QVERIFY(driveEngine(EngineState(state)));
    strip(*window)->_syncDate_label->setText(QStringLiteral("before"));
    options().remove(kLastSyncKey);

    // Asks for the finished view directly, the first of two ways. The second goes through a wait
    // for the side panel that ends while the run is still held by the devserver, and the 1200 ms
    // leave time for its retry.
    window->syncFinshedSlot();
    // The retry of a wait for the side panel that ended while the run goes.
    relay()->setPanelVisible(true);
    relay()->setAnimationFinished(false);
    window->refreshSyncResult();
    relay()->setAnimationFinished(true);
    QTest::qWait(1200);

    QCOMPARE(strip(*window)->_syncDate_label->text(), QStringLiteral("before"));
    QVERIFY(!options().contains(kLastSyncKey));
    QVERIFY(strip(*window)->_syncResult_label->text() != QStringLiteral("已同步完成"));
}

void TestMainWindowSyncPage::pageBuiltShowsTheEngineNow_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("panel"); // the result panel says the status, without the green mark
    QTest::newRow("a failed run's retry waits") << int(Failed) << "同步未完成，稍后自动重试" << true;
    QTest::newRow("paused") << int(Paused) << "同步已暂停" << true;
    QTest::newRow("analysing") << int(Analysing) << kAnalysing << false;
    QTest::newRow("syncing") << int(Syncing) << kAnalysing << false;
}

// A page built at any moment shows what the engine does now, not the last good run. Before, a
// window opened while a failed run's retry waited (or while a run went) said 已同步完成 and
// 已完成所有同步 with the green mark.
void TestMainWindowSyncPage::pageBuiltShowsTheEngineNow()
{
    QFETCH(int, state);
    QFETCH(QString, status);
    QFETCH(bool, panel);
    // The order matters here: the engine is brought into its state before the window exists, so no
    // report reaches the page. What it shows has to come from asking the engine while it is built.
    QVERIFY(driveEngine(EngineState(state)));
    auto window = syncPage();
    QVERIFY(window);
    QCOMPARE(strip(*window)->_syncResult_label->text(), status);
    // The images are compared by their pixels, because a label does not tell which file its pixmap
    // came from.
    const QImage green = QPixmap(QStringLiteral(":/images/clouddisk/cloud_sync_succeed.png")).toImage();
    if (panel) {
        QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("立即同步"));
        QCOMPARE(window->_syncResultHeadLabel->text(), status);
        QVERIFY(window->_syncResultIconLabel->pixmap(Qt::ReturnByValue).toImage() != green);
    } else {
        QCOMPARE(strip(*window)->_circleSyncBtn->text(), QStringLiteral("暂停同步"));
        QVERIFY(!panelShown(*window));
    }
}

// Showing the sync page: a settled status shows the result panel, a run not settled the spinner.
void TestMainWindowSyncPage::syncPageStatusTest_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("syncingTab");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<bool>("spinner");
    // The page judges by the text in the strip, not by the engine, which is at rest in all of
    // these rows. The spinner belongs to the tab of running transfers, so the last row, with the
    // log's tab checked, shows neither spinner nor panel.
    QTest::newRow("paused") << "同步已暂停" << true << true << false;
    QTest::newRow("conflicts") << "已同步完成，发现 1 个冲突文件" << true << true << false;
    QTest::newRow("done") << "已同步完成" << false << true << false;
    QTest::newRow("running") << kAnalysing << true << false << true;
    QTest::newRow("running, log tab") << kAnalysing << false << false << false;
}

void TestMainWindowSyncPage::syncPageStatusTest()
{
    QFETCH(QString, status);
    QFETCH(bool, syncingTab);
    QFETCH(bool, settled);
    QFETCH(bool, spinner);
    auto window = _kit.open();
    QVERIFY(window);
    // setChecked does not emit clicked, so the tab is marked without the reaction a real click
    // would cause. The click on the title bar's button further down is then what is tested.
    window->_ui->_syncing_btn->setChecked(syncingTab);
    window->_ui->_synced_btn->setChecked(!syncingTab);
    strip(*window)->_syncResult_label->setText(status);
    window->_syncResultPanel->hide();

    strip(*window)->syncDiskButton->click();

    QCOMPARE(window->_ui->_cloud_stackedWidget->currentIndex(), 1);
    QCOMPARE(spinnerShown(*window), spinner);
    QCOMPARE(panelShown(*window), settled);
    // Here the overlay is placed from the centre of the whole window, with 50 down, and not from
    // the stack of tabs as on an analysis report in stateTable. A change to one place does not
    // change the other.
    if (spinner)
        QCOMPARE(MainWindowTestKit::loadingOverlay(*window)->pos(), window->rect().center() + QPoint(-50, 50));
}

// The file in progress in the date line, as plain text; the result panel goes.
void TestMainWindowSyncPage::currentFile_data()
{
    QTest::addColumn<QString>("itemPath");
    QTest::addColumn<QString>("name");
    QTest::newRow("in a folder") << "\\项目\\报告.docx" << "报告.docx";
    // The name holds a forward slash as well as markup. The path therefore has to be cut at the
    // last backslash alone; cutting at the other slash too would leave "b>.txt".
    QTest::newRow("markup in the name") << "\\<b>粗体</b>.txt" << "<b>粗体</b>.txt";
}

void TestMainWindowSyncPage::currentFile()
{
    QFETCH(QString, itemPath);
    QFETCH(QString, name);
    auto window = syncPage();
    QVERIFY(window);
    window->_syncResultPanel->show();
    // The first report lists the item, the second one moves it.
    emit relay()->queueStateChanged(pendingNode(QStringLiteral("cur"), itemPath, 1536000));
    // The date line changes on the second report, when the item moves. The size it shows is that
    // of the file, 1536000 bytes, and not the 1000 already transferred.
    FSNode moved = pendingNode(QStringLiteral("cur"), itemPath, 1536000);
    moved.file_transferred = 1000;
    emit relay()->queueStateChanged(moved);
    QLabel *date = strip(*window)->_syncDate_label;
    QCOMPARE(date->text(), QStringLiteral("%1 (%2)").arg(name, gAppFormatFileSize(1536000, true, 2)));
    QCOMPARE(date->textFormat(), Qt::PlainText);
    QVERIFY(!panelShown(*window));
    window->_syncingModel->reloadQueue();
}

// The used space of the sync disk: the label, the bar's value and its colour.
void TestMainWindowSyncPage::usedSpace_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("red");
    // The rows mark the edges. A total of 0 allows no division and counts as full. 90 is still
    // blue and 91 is red. 5000 of 1000 would be 500 and is held at 100. One byte of 2^40 rounds to
    // 0 but shows 1, so that some use is visible. 10 of 50 must give 20, which dividing the total
    // by 100 in whole numbers first would not.
    QTest::newRow("total 0") << qint64(0) << qint64(0) << 100 << true;
    QTest::newRow("90 %") << qint64(1000) << qint64(900) << 90 << false;
    QTest::newRow("91 %") << qint64(1000) << qint64(910) << 91 << true;
    QTest::newRow("used above total") << qint64(1000) << qint64(5000) << 100 << true;
    QTest::newRow("nothing used") << qint64(1) << qint64(0) << 0 << false;
    QTest::newRow("a tiny use of much") << (qint64(1) << 40) << qint64(1) << 1 << false;
    QTest::newRow("below 100 bytes") << qint64(50) << qint64(10) << 20 << false;
}

void TestMainWindowSyncPage::usedSpace()
{
    QFETCH(qint64, total);
    QFETCH(qint64, used);
    QFETCH(int, percent);
    QFETCH(bool, red);
    auto window = syncPage();
    QVERIFY(window);
    QSettings stored = options();
    // The present values are those of the login's account. They are kept here and put back at the
    // end, since later tests use the same options file.
    const QVariant totalBefore = stored.value(QStringLiteral("app/totalSize"));
    const QVariant usedBefore = stored.value(QStringLiteral("app/usedSize"));
    stored.setValue(QStringLiteral("app/totalSize"), total);
    stored.setValue(QStringLiteral("app/usedSize"), used);
    stored.sync();

    // The signal carries no numbers: the window reads both from the options, so they have to be
    // stored before it is emitted.
    emit UserManager::sharedInstance()->userSyncDiskUsedSpaceChanged();

    QCOMPARE(window->_ui->_space_progress->value(), percent);
    QCOMPARE(window->_ui->_space_label->text(), gAppFormatFileSize(used, false, 2) + "/" + gAppFormatFileSize(total, false, 2));
    const QString style = window->_ui->_space_progress->styleSheet();
    QVERIFY2(style.contains(red ? "rgb(255, 0, 0)" : "rgb(85, 170, 255)"), qPrintable(style));
    for (const auto &[key, before] : {std::pair<QString, QVariant>{QStringLiteral("app/totalSize"), totalBefore},
                                      {QStringLiteral("app/usedSize"), usedBefore}}) {
        // An invalid value means that the key did not exist before. It is removed then, so the
        // file ends up without it again.
        if (before.isValid())
            stored.setValue(key, before);
        else
            stored.remove(key);
    }
}

// The log's filter by the combo box: all, successes, failures.
void TestMainWindowSyncPage::logFilter_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("rows");
    // The filter for everything, 17, is the sum of the one for successes, 1, and the one for
    // failures, 16. The rows follow suit: two successes and one failure make three.
    QTest::newRow("all") << 0 << 17 << 3;
    QTest::newRow("successes") << 1 << 1 << 2;
    QTest::newRow("failures") << 2 << 16 << 1;
}

void TestMainWindowSyncPage::logFilter()
{
    QFETCH(int, index);
    QFETCH(int, filter);
    QFETCH(int, rows);
    clearLogs();
    {
        UserDatabase database;
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\成功一.txt"), FileSyncLog::Synced)));
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\成功二.txt"), FileSyncLog::Synced)));
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\失败.txt"), FileSyncLog::SyncFailed)));
    }
    auto window = syncPage();
    QVERIFY(window);
    // A combo box emits no change when it is set to the index it already has. Going to another
    // index first makes sure that the filter is applied for the row under test, index 0 included.
    window->_ui->_synced_cbx->setCurrentIndex(index == 0 ? 1 : 0);
    window->_ui->_synced_cbx->setCurrentIndex(index);
    QCOMPARE(window->_syncLogModel->filter(), filter);
    QCOMPARE(window->_syncLogModel->rowCount(), rows);
    QCOMPARE(window->_ui->_synced_record_label->text(), QStringLiteral("共有 %1 条记录").arg(rows));
    QVERIFY(window->_ui->_clearSyncedRecord_btn->isEnabled());

    // A pause shows every row again, the combo box keeping its choice.
    window->slotSyncProgressChanged(SyncEngine::Paused, QStringLiteral("同步已暂停"));
    // After a pause the combo box and the model can differ: the box may say failures while the
    // model lists everything. Don't derive one from the other.
    QCOMPARE(window->_syncLogModel->filter(), 17);
    QCOMPARE(window->_ui->_synced_cbx->currentIndex(), index);
}

// A full disk refuses the log rows of the failures it causes: the log lists them from memory,
// one per file and cause, until the database has them.
void TestMainWindowSyncPage::failuresTheDatabaseRefusedAreListed()
{
    clearLogs();
    {
        UserDatabase database;
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\成功.txt"), FileSyncLog::Synced)));
    }
    auto window = syncPage();
    QVERIFY(window);
    // This row is not inserted into the database but handed to the relay, which is where the page
    // gets the failures that could not be written.
    FileSyncLog full = logRow(QStringLiteral("\\大文件.bin"), FileSyncLog::SyncFailed);
    full.error_desc = QStringLiteral("磁盘空间不足");
    relay()->holdUnwrittenSyncLogs({full});
    // Held a second time on purpose: the same file with the same cause must still give one row.
    relay()->holdUnwrittenSyncLogs({full});
    // Joins the path, the cause and the result of each row with single spaces. A success has no
    // cause, so its text has two spaces in a row before 成功, and the expected strings below count
    // on that.
    const auto shown = [&window] {
        QStringList rows;
        const SyncDetailModel *model = window->_syncLogModel;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 1).data().toString() + QLatin1Char(' ') + model->index(row, 2).data().toString()
                    + QLatin1Char(' ') + model->index(row, 4).data().toString();
        return rows;
    };
    const QString failure = QStringLiteral("\\大文件.bin 磁盘空间不足 失败");
    QTRY_COMPARE(shown(), (QStringList{failure, QStringLiteral("\\成功.txt  成功")}));
    QCOMPARE(window->_ui->_synced_record_label->text(), QStringLiteral("共有 2 条记录"));
    // The held failures have to obey the filter like the rows from the database: present among the
    // failures, absent among the successes.
    window->_ui->_synced_cbx->setCurrentIndex(2);
    QCOMPARE(shown(), QStringList{failure});
    window->_ui->_synced_cbx->setCurrentIndex(1);
    QCOMPARE(shown(), QStringList{QStringLiteral("\\成功.txt  成功")});

    // Written at last: the database's row alone.
    window->_ui->_synced_cbx->setCurrentIndex(0);
    {
        UserDatabase database;
        QVERIFY(database.insertFileSyncLog(full));
    }
    // The relay is told that the row has been written, and the log is read again. The failure must
    // then appear once; twice would mean that it is listed from the database and from memory.
    relay()->forgetWrittenSyncLogs({full});
    window->_syncLogModel->reLoadData();
    QCOMPARE(shown(), (QStringList{failure, QStringLiteral("\\成功.txt  成功")}));

    // Held alone, a failure can be cleared.
    clearLogs();
    // The database is empty now, so the clear button can be enabled by the held row alone. The
    // click has to empty the relay's list as well, or the row would come back with the next
    // refresh.
    relay()->holdUnwrittenSyncLogs({full});
    QTRY_COMPARE(shown(), QStringList{failure});
    QVERIFY(window->_ui->_clearSyncedRecord_btn->isEnabled());
    window->_ui->_clearSyncedRecord_btn->click();
    QVERIFY(shown().isEmpty());
    QVERIFY(relay()->unwrittenSyncLogs().isEmpty());
}

// Clearing the log keeps the conflicts; the clear button follows what is left to clear.
void TestMainWindowSyncPage::clearingKeepsConflicts()
{
    clearLogs();
    auto window = syncPage();
    QVERIFY(window);
    // With an empty log there is nothing to clear, so the button starts out disabled. This is the
    // state it has to return to although a conflict stays in the database.
    QVERIFY(!window->_ui->_clearSyncedRecord_btn->isEnabled());
    {
        UserDatabase database;
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\成功.txt"), FileSyncLog::Synced)));
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\冲突.txt"), FileSyncLog::ConflictC)));
    }
    emit relay()->updateSyncSignal();
    // The log lists successes and failures; conflicts have their own tab.
    QTRY_COMPARE(window->_syncLogModel->rowCount(), 1);
    QVERIFY(window->_ui->_clearSyncedRecord_btn->isEnabled());
    // Set away from the first entry so that the clearing has to put the box back to it.
    window->_ui->_synced_cbx->setCurrentIndex(2);

    window->_ui->_clearSyncedRecord_btn->click();

    QCOMPARE(window->_ui->_synced_cbx->currentIndex(), 0);
    QCOMPARE(window->_syncLogModel->rowCount(), 0);
    QCOMPARE(window->_ui->_synced_record_label->text(), QStringLiteral("共有 0 条记录"));
    QVERIFY(!window->_ui->_clearSyncedRecord_btn->isEnabled());
    // Reloading makes the model read the database, so the remaining row shows that the conflict
    // was really kept there and not just left on the page.
    window->_conflictModel->reLoadData();
    QCOMPARE(window->_conflictModel->rowCount(), 1);
    QCOMPARE(window->_conflictModel->logAtRow(0).item_path, QStringLiteral("\\冲突.txt"));
}

// The set-up buttons open the preferences on their page at the window's half size, or switch
// the open one; the preferences' folder choice reaches the window.
void TestMainWindowSyncPage::preferencesPages()
{
    auto window = syncPage();
    QVERIFY(window);
    // Answers a preferences window as it opens, so the click returns and the window is closed
    // again. That is why the two clicks make two windows and do not switch one.
    DialogAutoAnswer::Scope answer([](QDialog *) { return int(QDialog::Accepted); });
    window->_ui->_setupSyncDisk_btn->click();
    window->_ui->_downloadSetup_btn->click();
    QCOMPARE(gPreferencesMade, 2);
    QCOMPARE(gPreferenceArguments.size(), 2);
    const QPoint half(window->width() / 2, window->height() / 2);
    for (int i = 0; i < 2; ++i) {
        // The button for the sync disk asks for page 1 and the one for downloads for page 2, in
        // the order of the clicks above.
        QCOMPARE(gPreferenceArguments.at(i).value(QStringLiteral("page")).toInt(), i + 1);
        QCOMPARE(gPreferenceArguments.at(i).value(QStringLiteral("position")).toPoint(), half);
    }

    // One open: raised and switched, never a second.
    QVERIFY(WindowRegistry::show(kPreferences, {}));
    QTRY_VERIFY(BaseDialog::findDialog(kPreferences));
    gPreferenceArguments.clear();
    // Clicked in the other order than before, so the pages come as 2 and then 1. The count stays
    // at 3, the window shown just above being the third.
    window->_ui->_downloadSetup_btn->click();
    window->_ui->_setupSyncDisk_btn->click();
    QCOMPARE(gPreferencesMade, 3);
    QCOMPARE(gPreferenceArguments.size(), 2);
    QCOMPARE(gPreferenceArguments.at(0).value(QStringLiteral("page")).toInt(), 2);
    QCOMPARE(gPreferenceArguments.at(1).value(QStringLiteral("page")).toInt(), 1);
    // An open window is switched without a position, so it stays where the user has put it.
    QVERIFY(!gPreferenceArguments.at(0).contains(QStringLiteral("position")));
}

// The folder the preferences chose is the current one: nothing moves, nobody signs out.
void TestMainWindowSyncPage::sameFolderStartsNoMove()
{
    auto window = syncPage();
    QVERIFY(window);
    UserManager *session = UserManager::sharedInstance();
    const QString current = session->syncDirPath();
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    // Collects the message boxes that come up. The list must stay empty: choosing the current
    // folder is not worth a question or a warning.
    MessageRecorder boxes;
    {
        // Sends the current folder and then an empty one while the preferences are open. The
        // results are checked after setupSyncDisk has returned, when a move begun in either case
        // would have signed the session out.
        DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
            if (auto *preferences = qobject_cast<PreferenceDialog *>(dialog)) {
                emit preferences->startChangeSyncDir(current);
                emit preferences->startChangeSyncDir(QString());
            }
            return int(QDialog::Accepted);
        });
        window->setupSyncDisk();
    }
    QCOMPARE(loggedOut.count(), 0);
    QCOMPARE(session->syncDirPath(), current);
    QCOMPARE(session->state(), int(UserManager::LoggedIn));
    QVERIFY(boxes.texts.isEmpty());
}

// The sync folder's file-manager window is raised while it shows the folder or one below it;
// otherwise the folder opens. From the page, the disk column and the menu alike.
void TestMainWindowSyncPage::browseToSyncDir_data()
{
    QTest::addColumn<int>("source"); // 0 the page's button, 1 the disk column, 2 the menu
    QTest::addColumn<QString>("shown"); // relative to the sync folder; "!" another folder; "" none
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<bool>("raised");
    QTest::newRow("a subfolder") << 0 << "子目录/更深" << true << true;
    QTest::newRow("the folder itself, from the column") << 1 << "." << true << true;
    QTest::newRow("another folder") << 0 << "!" << true << false;
    QTest::newRow("window gone") << 0 << "子目录" << false << false;
    QTest::newRow("no window seen, from the menu") << 2 << "" << false << false;
}

void TestMainWindowSyncPage::browseToSyncDir()
{
    QFETCH(int, source);
    QFETCH(QString, shown);
    QFETCH(bool, windowOpen);
    QFETCH(bool, raised);
    const QString syncDir = UserManager::sharedInstance()->syncDirPath();
    FakeFileManagerWindows windows;
    StandInOpener opener(0);
    constexpr FileManagerWindowId kSeen = 9;
    // The hub's report and the file manager's windows are set separately. In the row "window gone"
    // the hub still names window 9 although it no longer exists, and the folder has to be opened.
    // cleanPath turns the "." of the second row into the sync folder itself.
    if (!shown.isEmpty()) {
        gSeenWindow = kSeen;
        if (windowOpen)
            windows.addWindow(kSeen, shown == "!" ? QDir::tempPath() : QDir::cleanPath(QDir(syncDir).filePath(shown)), {}, true);
    }
    auto window = syncPage();
    QVERIFY(window);

    if (source == 0) {
        window->_ui->_openSyncDisk_btn->click();
    } else if (source == 1) {
        window->_ui->_syncDisk_btn->click();
    } else {
        window->showCloudDiskMenu();
        menuEntry(window->_mainMenu, QStringLiteral("打开同步盘目录"))->trigger();
    }

    // One of the two must happen and not the other. The wait of 300 ms leaves time for an opening
    // that was queued beside the raising.
    if (raised) {
        QCOMPARE(windows.calls(), QStringList{QStringLiteral("raise 9")});
        QVERIFY(!windows.isMinimised(kSeen));
        QTest::qWait(300);
        QVERIFY(opener.calls().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), 1, 10000);
        QVERIFY2(opener.calls().first().join(' ').contains(syncDir), qPrintable(opener.calls().first().join(' ')));
        QVERIFY(windows.calls().isEmpty());
    }
}

// The side panel's pages through the registry, on a new and on an open window.
void TestMainWindowSyncPage::registryPages_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<bool>("onOpen");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("syncTab"); // -1: not the sync page
    const QVariantMap taShare{{"hideShadowTips", true}, {"page", "taShare"}};
    const QVariantMap myShare{{"hideShadowTips", true}, {"page", "myShare"}};
    const QVariantMap sync{{"page", "syncDisk"}};
    const QVariantMap conflicts{{"page", "syncDisk"}, {"conflicts", true}};
    // Each set of arguments is run twice, because a new window gets them while it opens and an
    // open one through applyToOpen. Both ways have to end on the same page.
    for (bool onOpen : {false, true}) {
        const char *where = onOpen ? "open window" : "new window";
        QTest::addRow("taShare, %s", where) << taShare << onOpen << 0 << -1;
        QTest::addRow("myShare, %s", where) << myShare << onOpen << 0 << -1;
        QTest::addRow("syncDisk, %s", where) << sync << onOpen << 1 << 0;
        QTest::addRow("conflicts, %s", where) << conflicts << onOpen << 1 << 2;
    }
}

void TestMainWindowSyncPage::registryPages()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(bool, onOpen);
    QFETCH(int, page);
    QFETCH(int, syncTab);
    std::unique_ptr<CircleDiskDialog> window;
    if (onOpen) {
        window = _kit.openLoaded();
        QVERIFY(window);
        // applyToOpen works on a window found among the open dialogs, so the test waits until this
        // very window is the one found.
        QTRY_VERIFY(BaseDialog::findDialog(kMainWindow) == window.get());
        QVERIFY(WindowRegistry::applyToOpen(kMainWindow, arguments));
    } else {
        window = _kit.open(arguments);
        QVERIFY(window);
    }
    QCOMPARE(window->_ui->_cloud_stackedWidget->currentIndex(), page);
    TitleBarForm *tabs = strip(*window);
    QCOMPARE(tabs->cloudDiskButton->isChecked(), page == 0);
    QCOMPARE(tabs->syncDiskButton->isChecked(), page == 1);
    QVERIFY(!tabs->chatButton->isChecked());
    if (syncTab >= 0) {
        QCOMPARE(window->_ui->_sync_stackedWidget->currentIndex(), syncTab);
        QCOMPARE(window->_ui->_syncConflict_btn->isChecked(), syncTab == 2);
    }
}

// The menu's sync entry follows the engine's state when the menu opens.
void TestMainWindowSyncPage::menuSyncEntry_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("finished") << int(Finished) << "立即同步";
    QTest::newRow("paused") << int(Paused) << "立即同步";
    QTest::newRow("failed") << int(Failed) << "立即同步";
    QTest::newRow("analysing") << int(Analysing) << "暂停同步";
    QTest::newRow("syncing") << int(Syncing) << "暂停同步";
}

void TestMainWindowSyncPage::menuSyncEntry()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    auto window = _kit.open();
    QVERIFY(window);
    QVERIFY(strip(*window)->menuButton->isEnabled());
    // The engine changes state after the window was built, so the text has to be set when the menu
    // is opened and not when it is made.
    QVERIFY(driveEngine(EngineState(state)));
    strip(*window)->menuButton->click();
    QVERIFY(window->_mainMenu);
    QTRY_VERIFY(window->_mainMenu->isVisible());
    QCOMPARE(window->_toggleSyncAction->text(), text);
    // Compares the pointers, so it is the same action that toggles the sync and stands at the top,
    // not just one with the same text.
    QCOMPARE(window->_toggleSyncAction, window->_mainMenu->actions().first());
    const QStringList expected{text, "---", "打开同步盘目录", "---", "设置", "关于书匣", "---", "注销", "退出"};
    QCOMPARE(menuTexts(window->_mainMenu), expected);
    window->_mainMenu->hide();
}

// The sync entry pauses a run or starts one, and shows the sync page either way.
void TestMainWindowSyncPage::toggleSyncPausesOrStarts()
{
    auto window = _kit.open();
    QVERIFY(window);
    QVERIFY(driveEngine(Syncing));
    window->showCloudDiskMenu();
    window->_toggleSyncAction->trigger();
    QCOMPARE(engine()->state(), SyncEngine::Paused);
    QCOMPARE(window->_ui->_cloud_stackedWidget->currentIndex(), 1);
    QVERIFY(strip(*window)->syncDiskButton->isChecked());
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("同步已暂停"));
    window->_mainMenu->hide();

    // Goes back to the first page, so that the second trigger has to show the sync page again by
    // itself.
    window->cloudDiskBtnClicked();
    // Without this the new run would be held by the delay that driveEngine set, and the wait for
    // Finished below would take that much longer.
    _kit.server().admin(QStringLiteral("fault/clear"));
    QSignalSpy reports(engine(), &SyncEngine::syncProgressChanged);
    window->showCloudDiskMenu();
    QCOMPARE(window->_toggleSyncAction->text(), QStringLiteral("立即同步"));
    window->_toggleSyncAction->trigger();
    QCOMPARE(window->_ui->_cloud_stackedWidget->currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
    QCOMPARE(reports.first().first().value<SyncEngine::State>(), SyncEngine::Analysing);
    QTRY_COMPARE_WITH_TIMEOUT(engine()->state(), SyncEngine::Finished, kRunMs);
    window->_mainMenu->hide();
}

// "切换公司" only for an account of several companies, as it was when the menu was built; it
// closes the windows and then asks for the login window's company choice.
void TestMainWindowSyncPage::companySwitchEntry()
{
    UserManager *session = UserManager::sharedInstance();
    const bool multiBefore = session->isMultiCompanyUser();
    // The session and the registry outlive this test, so both are put back even when a check fails
    // and returns early.
    const auto restore = qScopeGuard([&] {
        session->setMultiCompanyUser(multiBefore);
        WindowRegistry::unregisterKind(QStringLiteral("LoginDialog"));
    });
    QList<QVariantMap> asked;
    WindowRegistry::registerKind(
        QStringLiteral("LoginDialog"), [](const QVariantMap &) -> QWidget * { return new QDialog; },
        [&asked](QWidget *, const QVariantMap &arguments) { asked << arguments; });
    DialogAutoAnswer::Scope answer([](QDialog *) { return int(QDialog::Rejected); });

    session->setMultiCompanyUser(false);
    auto single = _kit.open();
    QVERIFY(single);
    single->showCloudDiskMenu();
    QVERIFY(!menuEntry(single->_mainMenu, QStringLiteral("切换公司")));
    // The flag is turned on after the first menu was built, and the entry still does not appear.
    // Further down the second window does the reverse: the flag is turned off and the entry stays.
    session->setMultiCompanyUser(true);
    single->showCloudDiskMenu();
    QVERIFY(!menuEntry(single->_mainMenu, QStringLiteral("切换公司")));
    single->_mainMenu->hide();
    single.reset();

    auto window = _kit.open();
    QVERIFY(window);
    window->showCloudDiskMenu();
    session->setMultiCompanyUser(false);
    window->_mainMenu->hide();
    window->showCloudDiskMenu();
    QAction *entry = menuEntry(window->_mainMenu, QStringLiteral("切换公司"));
    QVERIFY(entry);
    // Placed directly above 注销, with no separator between them.
    QCOMPARE(menuTexts(window->_mainMenu).indexOf("切换公司"), menuTexts(window->_mainMenu).indexOf("注销") - 1);
    QTRY_VERIFY(BaseDialog::findDialog(kMainWindow));
    entry->trigger();
    QVERIFY(!BaseDialog::findDialog(kMainWindow));
    QVERIFY(!window->isVisible());
    // The windows are closed within the trigger, but the login window is asked for through the
    // event loop. The window's own slot has thus returned before another window comes up.
    QVERIFY(asked.isEmpty()); // not before the slot has returned
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked.first().value(QStringLiteral("companySwitch")).toBool(), true);
}

// "设置" opens the preferences at the window's half size, or only raises an open one.
void TestMainWindowSyncPage::settingsOpensNoSecond()
{
    auto window = _kit.open();
    QVERIFY(window);
    {
        // The block limits the answering to the first window, so the one shown afterwards is left
        // open.
        DialogAutoAnswer::Scope answer([](QDialog *) { return int(QDialog::Accepted); });
        window->showCloudDiskMenu();
        menuEntry(window->_mainMenu, QStringLiteral("设置"))->trigger();
    }
    QCOMPARE(gPreferencesMade, 1);
    QCOMPARE(gPreferenceArguments.first().value(QStringLiteral("position")).toPoint(),
             QPoint(window->width() / 2, window->height() / 2));
    // Without a page the preferences open on their own first choice; the set-up buttons of the
    // sync page are the ones that name a page.
    QVERIFY(!gPreferenceArguments.first().contains(QStringLiteral("page")));

    QVERIFY(WindowRegistry::show(kPreferences, {}));
    QTRY_VERIFY(BaseDialog::findDialog(kPreferences));
    gPreferenceArguments.clear();
    menuEntry(window->_mainMenu, QStringLiteral("设置"))->trigger();
    QCOMPARE(gPreferencesMade, 2);
    // An open window gets no arguments at all from this entry, so it keeps the page the user is
    // on. This differs from the set-up buttons, which switch it.
    QVERIFY(gPreferenceArguments.isEmpty());
    window->_mainMenu->hide();
}

// A folder chosen in the preferences moves the sync folder through the session, which signs in
// again: the page follows the new login's engine and relay.
void TestMainWindowSyncPage::movedSyncFolderIsFollowed()
{
    UserManager *session = UserManager::sharedInstance();
    auto window = syncPage();
    QVERIFY(window);
    // The pointer turns null by itself when the engine is destroyed. Together with a non-null
    // engine() further down this shows that the old login's engine is gone and another has taken
    // its place.
    QPointer<SyncEngine> oldEngine = engine();
    const QString moved = _kit.fixture().syncFolder(QStringLiteral("移动后的同步盘"));
    QSignalSpy signedIn(session, &UserManager::userDidFinishLogin);
    {
        DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
            if (auto *preferences = qobject_cast<PreferenceDialog *>(dialog))
                emit preferences->startChangeSyncDir(moved);
            return int(QDialog::Accepted);
        });
        window->_ui->_setupSyncDisk_btn->click();
    }
    // The move signs the session out and in again, so the end of the new login is the first moment
    // at which the new folder and engine can be checked.
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), 1, 30000);
    QCOMPARE(session->syncDirPath(), moved);
    QVERIFY(engine() && !oldEngine);
    QVERIFY(_kit.settleSyncEngine(kRunMs));
    QTRY_COMPARE_WITH_TIMEOUT(strip(*window)->_syncResult_label->text(), QStringLiteral("已同步完成"), 5000);

    // The odd text occurs nowhere else, so finding it in the strip proves that the page is
    // connected to the new engine. The reports to the new relay below do the same for the list of
    // transfers.
    emit engine()->syncProgressChanged(SyncEngine::Paused, QStringLiteral("同步已暂停(新的)"));
    QCOMPARE(strip(*window)->_syncResult_label->text(), QStringLiteral("同步已暂停(新的)"));

    emit relay()->queueStateChanged(pendingNode(QStringLiteral("n1"), QStringLiteral("\\新的.txt"), 2048));
    FSNode movedNode = pendingNode(QStringLiteral("n1"), QStringLiteral("\\新的.txt"), 2048);
    movedNode.file_transferred = 100;
    emit relay()->queueStateChanged(movedNode);
    QCOMPARE(window->_syncingModel->pendingCount(), 1);
    QCOMPARE(strip(*window)->_syncDate_label->text(), QStringLiteral("新的.txt (%1)").arg(gAppFormatFileSize(2048, true, 2)));
    window->_syncingModel->reloadQueue();

    {
        UserDatabase database;
        QVERIFY(database.insertFileSyncLog(logRow(QStringLiteral("\\新库里的.txt"), FileSyncLog::Synced)));
    }
    emit relay()->updateSyncSignal();
    // The expected number is read from the database, because the new login's own run may have
    // logged rows before this one.
    QTRY_COMPARE(window->_ui->_synced_record_label->text(), QStringLiteral("共有 %1 条记录").arg(UserDatabase().findFileSyncLogList(17).size()));
    QCOMPARE(window->_syncLogModel->logAtRow(0).item_path, QStringLiteral("\\新库里的.txt"));
}

// "注销" closes every window, this one included, and signs out forgetting the password; the
// menu of a window without a session offers to sync now.
void TestMainWindowSyncPage::logoutClosesAndForgets()
{
    UserManager *session = UserManager::sharedInstance();
    auto window = _kit.open();
    QVERIFY(window);
    // A second window is opened so that the logout has more to close than the one whose menu was
    // used.
    QVERIFY(WindowRegistry::show(kPreferences, {}));
    QTRY_VERIFY(BaseDialog::findDialog(kPreferences) && BaseDialog::findDialog(kMainWindow));
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);

    window->showCloudDiskMenu();
    menuEntry(window->_mainMenu, QStringLiteral("注销"))->trigger();

    QVERIFY(!window->isVisible());
    QVERIFY(!BaseDialog::findDialog(kMainWindow) && !BaseDialog::findDialog(kPreferences));
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(loggedOut.first().first().toBool(), true);
    QVERIFY(session->user()->password().isEmpty());

    // There is no engine to ask now, and the menu must still open and offer a default text.
    auto signedOut = _kit.open();
    QVERIFY(signedOut);
    signedOut->showCloudDiskMenu();
    QCOMPARE(signedOut->_toggleSyncAction->text(), QStringLiteral("立即同步"));
    signedOut->_mainMenu->hide();
    signedOut.reset();
    // Both windows are destroyed before the new sign-in, so neither of them reacts to it. The
    // password is given again because the logout has removed the stored one, and the next test
    // needs a login.
    window.reset();
    QVERIFY(_kit.fixture().signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
}

// "退出" signs out keeping the password and ends the event loop; the next start signs in by
// itself.
void TestMainWindowSyncPage::quitKeepsThePassword()
{
    UserManager *session = UserManager::sharedInstance();
    auto window = _kit.open();
    QVERIFY(window);
    window->showCloudDiskMenu();
    // The entry ends the event loop, so the loop has to be running when it is triggered. The timer
    // with 0 ms puts the trigger off until exec() has started; a direct call would come too early
    // and exec() would then not return.
    QTimer::singleShot(0, menuEntry(window->_mainMenu, QStringLiteral("退出")), &QAction::trigger);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QVERIFY(!session->user()->password().isEmpty());
    window.reset();

    QSignalSpy companies(session, &UserManager::userIsPartOfCompanies);
    QSignalSpy signedIn(session, &UserManager::userDidFinishLogin);
    // Called without a name or password, so it has to use those kept by the session. Either signal
    // will do: it shows that the server took the password, whether a company has to be chosen next
    // or the login is complete.
    session->login();
    QTRY_VERIFY_WITH_TIMEOUT(!companies.isEmpty() || !signedIn.isEmpty(), 20000);
}

// Two classes with Q_OBJECT are defined in this source file and not in a header, so moc's output
// for them has to be included below, after both definitions.
QTEST_MAIN(TestMainWindowSyncPage)
#include "tst_mainwindowsyncpage.moc"
