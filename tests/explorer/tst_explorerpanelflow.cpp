// The side panel as a user meets it: the demo account signs in against a devserver while a
// file-manager window is open on the sync folder; the panel docks, follows the login's first
// sync run to its end, and a synced file selected in the window opens its version history.

#include "DemoAccounts.h"
#include "DiskWindows.h"
#include "ExplorerPanel.h"
#include "ExplorerPanelWidget.h"
#include "ExplorerSessionObjects.h"
#include "FakeFileManagerWindows.h"
#include "FileRevisionDialog.h"
#include "FileSyncerQueue.h"
#include "CacheService.h"
#include "MetaTypes.h"
#include "SessionFixture.h"
#include "SessionObjectFactories.h"
#include "SyncEngine.h"
#include "SyncPaths.h"
#include "TransferSessionObjects.h"
#include "UserDatabase.h"
#include "UserManager.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QtTest>

namespace {

constexpr int kRunWaitMs = 90000;
constexpr FileManagerWindowId kWindow = 7;

CacheService *hub()
{
    return dynamic_cast<CacheService *>(UserManager::sharedInstance()->cacheService());
}

ExplorerPanelWidget *panel()
{
    CacheService *services = hub();
    return services ? services->explorerPanel()->panelWidget() : nullptr;
}

template <typename T>
T *panelChild(const char *name)
{
    ExplorerPanelWidget *docked = panel();
    return docked ? docked->findChild<T *>(QLatin1String(name)) : nullptr;
}

} // namespace

class TestExplorerPanelFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelFollowsTheFirstRunAndOpensAFilesHistory();

private:
    std::unique_ptr<SessionFixture> _fixture;
    std::unique_ptr<FakeFileManagerWindows> _windows;
};

void TestExplorerPanelFlow::initTestCase()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    gAppRegisterDiskWindows();
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
}

void TestExplorerPanelFlow::cleanupTestCase()
{
    if (UserManager::sharedInstance()->state() == UserManager::LoggedIn)
        UserManager::sharedInstance()->logout(false);
    _windows.reset();
    _fixture.reset();
    SessionObjectFactories::setCacheServiceFactory(nullptr);
}

void TestExplorerPanelFlow::panelFollowsTheFirstRunAndOpensAFilesHistory()
{
    _windows = std::make_unique<FakeFileManagerWindows>();
    _windows->addWindow(kWindow, _fixture->syncFolder());
    QVERIFY(_fixture->signInAs(DemoAccounts::DemoUser));
    QVERIFY(hub());
    QTRY_VERIFY(panel());
    QCOMPARE(hub()->explorerPanel()->hostWindow(), kWindow);
    FileSyncerQueue *relay = UserManager::sharedInstance()->fileSyncerQueue();
    QVERIFY(relay && relay->isPanelVisible());

    // The first run: the panel's animations play (the flag the sync page waits on goes off)...
    QTRY_VERIFY_WITH_TIMEOUT(!relay->isAnimationFinished(), kRunWaitMs);
    // ...and when it ends, the finishing animation plays to its last frame and the panel says so.
    SyncEngine *engine = hub()->syncEngine();
    QTRY_VERIFY_WITH_TIMEOUT(engine->currentState() == SyncEngine::Finished, kRunWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(relay->isAnimationFinished(), kRunWaitMs);
    QCOMPARE(panelChild<QLabel>("synchro_label")->text(), QStringLiteral("同步已完成"));
    QCOMPARE(panelChild<QAbstractButton>("syncNow_Button")->text(), QStringLiteral("立即同步"));

    // A file the run brought down, selected in the window after a click into it.
    const QString syncDir = UserManager::sharedInstance()->syncDirPath();
    const QStringList files = QDir(syncDir).entryList(QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    const QString name = files.first();
    const QString rid = UserDatabase(gAppUserDatabasePathOf(syncDir)).getRidByItemPath(QLatin1Char('\\') + name);
    QVERIFY(!rid.isEmpty());
    _windows->bringToFront(kWindow);
    QTest::qWait(300);
    _windows->select(kWindow, {name});
    QAbstractButton *history = nullptr;
    QTRY_VERIFY((history = panelChild<QAbstractButton>("showFileRevisionHistoryButton")) && history->isEnabled());

    // The version dialog opens for that file's id, and takes the selection from the buttons.
    QString shownFileId;
    {
        DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
            if (auto *versions = qobject_cast<FileRevisionDialog *>(dialog))
                shownFileId = versions->fileId();
            return 0;
        });
        history->click();
    }
    QCOMPARE(shownFileId, rid);
    QVERIFY(!panelChild<QAbstractButton>("showFileRevisionHistoryButton")->isEnabled());
}

QTEST_MAIN(TestExplorerPanelFlow)
#include "tst_explorerpanelflow.moc"
