// Shows the side panel docked at the right edge of a file-manager window open on the sync folder
// (a stand-in window made of plain widgets: no Linux file manager takes a panel), for the demo
// account signed in against a devserver of its own, and saves it as PNGs under
// build/screenshots/:
// - during a run that uploads many files whose blocks the devserver delays;
// - after a run that found a conflict, with the red "(解决冲突)" link;
// - collapsed to its handle.
// Run it under a real X server: xvfb-run -a explorerpanel_screenshots
#include "ApplicationLook.h"
#include "CacheService.h"
#include "DemoAccounts.h"
#include "ExplorerPanel.h"
#include "ExplorerPanelWidget.h"
#include "ExplorerSessionObjects.h"
#include "FakeFileManagerWindows.h"
#include "MetaTypes.h"
#include "ScreenshotSaver.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "SyncConflictSteps.h"
#include "SyncEngine.h"
#include "TestFiles.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"
#include "VekApplication.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTextStream>
#include <QtTest>

namespace {

constexpr FileManagerWindowId kWindow = 7;
const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const int kRunWaitMs = 90000;
const QString kConflictFile = QStringLiteral("季度预算表.xlsx");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool waitLong(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, kRunWaitMs);
}

CacheService *hub()
{
    return dynamic_cast<CacheService *>(UserManager::sharedInstance()->cacheService());
}

SyncEngine *engine()
{
    return hub() ? hub()->syncEngine() : nullptr;
}

bool engineSettled()
{
    return engine() && engine()->state() == SyncEngine::Finished;
}

ExplorerPanelWidget *panel()
{
    return hub() ? hub()->explorerPanel()->panelWidget() : nullptr;
}

QString panelStatus()
{
    auto *label = panel() ? panel()->findChild<QLabel *>(QStringLiteral("synchro_label")) : nullptr;
    return label ? label->text() : QString();
}

QString syncDir()
{
    return UserManager::sharedInstance()->syncDirPath();
}

bool shoot(FakeFileManagerWindows &windows, const QString &name)
{
    gTestSettle(600);
    out() << name << ": " << panelStatus() << "\n";
    return gTestSaveScreenshot(windows.windowWidget(kWindow), name);
}

bool shootSyncing(FakeFileManagerWindows &windows, SessionFixture &fixture)
{
    if (!waitLong(engineSettled))
        return gTestScreenshotFailed(QStringLiteral("the login's first run did not finish"));
    // Every block the run sends waits on the devserver.
    fixture.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                     {"method", "POST"},
                                                     {"delay_ms", 1500}});
    const QString folder = QDir(syncDir()).filePath(QStringLiteral("项目素材"));
    for (int serial = 0; serial < 12; ++serial) {
        const QString name = QStringLiteral("现场照片-%1.jpg").arg(serial + 1, 2, 10, QLatin1Char('0'));
        if (!gTestWriteAged(QDir(folder).filePath(name), gTestUniqueContent(serial, 300 * 1024 + serial * 4099), 1800))
            return gTestScreenshotFailed(QStringLiteral("could not write %1").arg(name));
    }
    windows.setFolder(kWindow, syncDir());
    windows.setSelection(kWindow, {QStringLiteral("项目素材")});
    engine()->triggerTimeout();
    if (!waitLong([] { return engine()->state() == SyncEngine::Syncing && panelStatus().contains(QStringLiteral("正在")); }))
        return gTestScreenshotFailed(QStringLiteral("the panel did not show the run (it reads %1)").arg(panelStatus()));
    gTestSettle(1500);
    const bool shot = shoot(windows, QStringLiteral("explorer_panel_syncing"));
    fixture.server().admin(QStringLiteral("fault/clear"));
    return shot;
}

bool shootConflict(FakeFileManagerWindows &windows, SessionFixture &fixture)
{
    ServerFolderModifier remote(fixture.server(), kUserId);
    const QString failed = gTestStartConflictingRun(engine(), remote, syncDir(), kConflictFile, kRunWaitMs);
    if (!failed.isEmpty())
        return gTestScreenshotFailed(failed);
    if (!waitLong([] { return engineSettled() && panelStatus().contains(QStringLiteral("解决冲突")); }))
        return gTestScreenshotFailed(QStringLiteral("the panel shows no conflict link (it reads %1)").arg(panelStatus()));
    // A synced file selected: its buttons are on.
    const QString welcome = QStringLiteral("欢迎使用书匣.txt");
    windows.setFolder(kWindow, syncDir());
    windows.select(kWindow, {welcome});
    auto *share = panel()->findChild<QAbstractButton *>(QStringLiteral("shareButton"));
    if (!share || !gTestWaitFor([share] { return share->isEnabled(); }))
        return gTestScreenshotFailed(QStringLiteral("selecting %1 enabled no share button").arg(welcome));
    return shoot(windows, QStringLiteral("explorer_panel_conflict"));
}

bool shootCollapsed(FakeFileManagerWindows &windows)
{
    auto *handle = panel() ? panel()->findChild<QAbstractButton *>(QStringLiteral("_hideMenu")) : nullptr;
    if (!handle)
        return gTestScreenshotFailed(QStringLiteral("the panel has no collapse handle"));
    handle->click();
    if (!panel()->menuHidden())
        return gTestScreenshotFailed(QStringLiteral("the panel did not collapse"));
    return shoot(windows, QStringLiteral("explorer_panel_collapsed"));
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    SessionFixture fixture;
    if (!fixture.startServer())
        return gTestScreenshotFailed(QStringLiteral("the devserver did not start")), 1;

    // The window is open on the sync folder when the user signs in.
    FakeFileManagerWindows windows;
    windows.setBackedByWidgets(true);
    windows.addWindow(kWindow, fixture.syncFolder());
    windows.bringToFront(kWindow);
    if (!fixture.signInAs(DemoAccounts::DemoUser))
        return gTestScreenshotFailed(QStringLiteral("the demo account did not sign in")), 1;
    if (!gTestWaitFor([] { return panel() != nullptr; }))
        return gTestScreenshotFailed(QStringLiteral("no panel docked into the window")), 1;
    // The user clicks into the window: the panel follows its selection from then on.
    windows.bringToFront(kWindow);

    bool shot = shootSyncing(windows, fixture);
    shot = shootConflict(windows, fixture) && shot;
    shot = shootCollapsed(windows) && shot;
    UserManager::sharedInstance()->logout(false);
    return shot ? 0 : 1;
}
