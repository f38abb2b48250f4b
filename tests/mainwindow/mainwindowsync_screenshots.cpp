// Shows the main window as the root window opens it (through the window registry) for the demo
// account signed in against a devserver of its own, with the login's sync engine, relay and
// local services running, and saves it as PNGs under build/screenshots/:
// - the shared-with-me feed (the demo data's shares from lisi and 王五);
// - the inside of the own disk's recycle bin, after a few of its files were deleted;
// - the sync page after a real run that found one conflict (a file changed in the sync
//   folder and on the server between two runs), then its conflict tab;
// - the sync page's pending list and log while a run uploads many files whose blocks the
//   devserver delays.
// Run it under a real X server: xvfb-run -a mainwindowsync_screenshots
#include "ApplicationLook.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "DemoAccounts.h"
#include "ExplorerSessionObjects.h"
#include "MainWindowRegistration.h"
#include "MainWindowScreens.h"
#include "MetaTypes.h"
#include "RecycleListView.h"
#include "RecycleResourceModel.h"
#include "ScreenshotSaver.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "SyncDetailModel.h"
#include "SyncEngine.h"
#include "SyncConflictSteps.h"
#include "SyncingModel.h"
#include "TestFiles.h"
#include "TAShareResourceModel.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"
#include "VekApplication.h"
#include "ui_CloudDiskWidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextStream>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
// Sync runs against the devserver take longer than a listing.
const int kRunWaitMs = 90000;
// The file changed on both sides.
const QString kConflictFile = QStringLiteral("季度预算表.xlsx");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool waitLong(const std::function<bool()> &condition, int timeoutMs = kRunWaitMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

SyncEngine *engine()
{
    return UserManager::sharedInstance()->syncEngine();
}

bool engineSettled()
{
    return engine() && engine()->state() == SyncEngine::Finished;
}

QString signedInSyncDir()
{
    return UserManager::sharedInstance()->syncDirPath();
}

QLabel *stripLabel(CircleDiskDialog &window, const char *name)
{
    return window.findChild<QLabel *>(QString::fromLatin1(name));
}

QToolButton *stripButton(CircleDiskDialog &window)
{
    return window.findChild<QToolButton *>(QStringLiteral("_circleSyncBtn"));
}

bool listingDone(const CircleDiskDialog &window)
{
    return !window._folderIdPath.isEmpty() && !window._loading && !window._resourceModel->isLoading()
        && window._resourceModel->rowCount() > 0;
}

// ---- the cloud-disk page's special views -------------------------------------------------

bool shootFeed(CircleDiskDialog &window)
{
    window.cloudDiskBtnClicked();
    window._ui->_taShareDisk_btn->click();
    // The feed's rows, its date headers among them, and the more-row after them.
    if (!gTestWaitFor([&window] {
            return window._taShareFeedModel && !window._loading && window._taShareFeedModel->dynamicItems().size() > 2;
        }))
        return gTestScreenshotFailed(QStringLiteral("the shared-with-me feed did not load"));
    // The pictures' thumbnails come after the rows.
    gTestSettle(2000);
    out() << "feed: " << window._taShareFeedModel->dynamicItems().size() << " records\n";
    return gTestSaveScreenshot(&window, QStringLiteral("tashare_feed"));
}

// Files of the own disk, made and deleted as the client deletes them, so they lie in its bin.
bool fillOwnBin(SessionFixture &fixture)
{
    DevServerProcess &server = fixture.server();
    const QString user = QString::fromLatin1(DemoAccounts::DemoUser);
    const QString password = QString::fromLatin1(DemoAccounts::Password);
    const QString company = QString::fromLatin1(DemoAccounts::MainCompanyId);
    const QString diskId = server.syncDiskOf(user, password);
    if (diskId.isEmpty())
        return gTestScreenshotFailed(QStringLiteral("demo has no own disk"));
    const QStringList names{QStringLiteral("旧版合同草稿.docx"), QStringLiteral("会议纪要-0312.txt"),
                            QStringLiteral("产品截图.png"), QStringLiteral("报销单-三月.xlsx")};
    for (const QString &name : names) {
        const QString fileId = server.addFileWithVersions(diskId, name, {name.toUtf8().repeated(200)});
        if (fileId.isEmpty())
            return gTestScreenshotFailed(QStringLiteral("could not make %1").arg(name));
        server.signedJson("DELETE", QStringLiteral("/pda/%1/file/%2?revision=").arg(kUserId, fileId), {}, user,
                          password, company);
    }
    const QString folderId = server.addFolder(diskId, QStringLiteral("2023 归档"));
    if (folderId.isEmpty())
        return gTestScreenshotFailed(QStringLiteral("could not make the folder to delete"));
    server.signedJson("DELETE", QStringLiteral("/pda/%1/folder/%2?revision=").arg(kUserId, folderId), {}, user,
                      password, company);
    return true;
}

// The header of the bin list's row of that disk (what a click on the row presses).
QWidget *binHeaderNamed(CircleDiskDialog &window, const QString &name)
{
    for (QWidget *header : window._ui->_recycleListView->findChildren<QWidget *>(QStringLiteral("diskWidget"))) {
        if (header->windowIconText().section(QLatin1Char(','), 3) == name)
            return header;
    }
    return nullptr;
}

bool shootRecycleBin(CircleDiskDialog &window, SessionFixture &fixture)
{
    if (!fillOwnBin(fixture))
        return false;
    window._ui->_recycle_btn->click();
    if (!gTestWaitFor([&window] { return window._ui->_recycleListView->model() == window._recycleModel; }))
        return gTestScreenshotFailed(QStringLiteral("a click on the recycle button opened no recycle view"));
    QWidget *ownBin = nullptr;
    if (!gTestWaitFor([&] {
            ownBin = window._loading ? nullptr : binHeaderNamed(window, QStringLiteral("我的云盘"));
            return ownBin != nullptr;
        }))
        return gTestScreenshotFailed(QStringLiteral("the list of bins shows no row of the own disk"));
    gTestSettle(500);
    gTestSaveScreenshot(&window, QStringLiteral("recycle_bins"));
    out() << "entering the bin " << ownBin->windowIconText() << "\n";
    // As a click on the row does: the row's header announces its disk.
    QTest::mousePress(ownBin, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(ownBin, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    if (!gTestWaitFor([&window] {
            return window._folderNamePath.size() == 2 && !window._loading
                && window._ui->_resourceListView->model() == window._recycleModel && window._recycleModel->rowCount() >= 5;
        }))
        return gTestScreenshotFailed(QStringLiteral("the own disk's bin did not open with its items"));
    gTestSettle(1000);
    if (!gTestSaveScreenshot(&window, QStringLiteral("recycle_bin")))
        return false;
    // The detail rows say where each item lay and when it was deleted.
    window.showDetailListModel();
    gTestSettle(800);
    const bool detail = gTestSaveScreenshot(&window, QStringLiteral("recycle_bin_detail"));
    window.showMiddleListModel();
    return detail;
}

// ---- the sync page -------------------------------------------------------------------------

bool shootConflict(CircleDiskDialog &window, SessionFixture &fixture)
{
    ServerFolderModifier remote(fixture.server(), kUserId);
    window.syncDiskBtnClicked();
    const QString failed = gTestStartConflictingRun(engine(), remote, signedInSyncDir(), kConflictFile, kRunWaitMs);
    if (!failed.isEmpty())
        return gTestScreenshotFailed(failed);
    if (!waitLong([&window] { return engineSettled() && window._conflictModel->rowCount() >= 1; }))
        return gTestScreenshotFailed(QStringLiteral("the run found no conflict"));
    if (!gTestWaitFor([&window] { return stripButton(window)->text() == QStringLiteral("进入处理"); }))
        return gTestScreenshotFailed(QStringLiteral("the strip offers no \"进入处理\" (it reads %1)")
                                         .arg(stripButton(window)->text()));
    gTestSettle(1000);
    out() << "strip: " << stripLabel(window, "_syncResult_label")->text() << " | "
          << stripLabel(window, "_syncDate_label")->text() << " | " << stripButton(window)->text() << "\n"
          << "conflicts listed: " << window._conflictModel->rowCount() << ", engine text "
          << engine()->currentText() << "\n";
    if (!gTestSaveScreenshot(&window, QStringLiteral("sync_conflict")))
        return false;

    // "进入处理" opens the conflict tab.
    stripButton(window)->click();
    if (!gTestWaitFor([&window] { return window._ui->_sync_stackedWidget->currentIndex() == 2; }))
        return gTestScreenshotFailed(QStringLiteral("\"进入处理\" did not open the conflict tab"));
    gTestSettle(800);
    return gTestSaveScreenshot(&window, QStringLiteral("sync_conflict_list"));
}

bool shootRunning(CircleDiskDialog &window, SessionFixture &fixture)
{
    if (!waitLong(engineSettled))
        return gTestScreenshotFailed(QStringLiteral("the engine did not settle before the slowed run"));
    // Every block the run sends waits on the devserver.
    fixture.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                     {"method", "POST"},
                                                     {"delay_ms", 1500}});
    const QString folder = QDir(signedInSyncDir()).filePath(QStringLiteral("项目素材"));
    const QStringList kinds{QStringLiteral("设计稿-%1.psd"), QStringLiteral("现场照片-%1.jpg"),
                            QStringLiteral("访谈录音-%1.mp3"), QStringLiteral("需求说明-%1.docx")};
    for (int serial = 0; serial < 24; ++serial) {
        const QString name = kinds.at(serial % kinds.size()).arg(serial / kinds.size() + 1, 2, 10, QLatin1Char('0'));
        if (!gTestWriteAged(QDir(folder).filePath(name), gTestUniqueContent(serial, 300 * 1024 + serial * 4099), 1800))
            return gTestScreenshotFailed(QStringLiteral("could not write %1").arg(name));
    }
    const int logged = window._syncLogModel->rowCount();
    window.syncDiskBtnClicked();
    window._ui->_syncing_btn->click();
    engine()->triggerTimeout();
    // Some files up (logged), many still waiting.
    if (!waitLong([&] {
            return window._syncingModel->pendingCount() >= 8 && window._syncLogModel->rowCount() >= logged + 2;
        }, 60000))
        return gTestScreenshotFailed(QStringLiteral("the slowed run showed no pending files and log rows (%1 pending, %2 logged)")
                                         .arg(window._syncingModel->pendingCount())
                                         .arg(window._syncLogModel->rowCount() - logged));
    gTestSettle(1200);
    out() << "running: " << window._syncingModel->pendingCount() << " pending | "
          << stripLabel(window, "_syncResult_label")->text() << " | " << stripLabel(window, "_syncDate_label")->text()
          << "\n";
    bool shot = gTestSaveScreenshot(&window, QStringLiteral("sync_running"));
    window._ui->_synced_btn->click();
    gTestSettle(800);
    shot = gTestSaveScreenshot(&window, QStringLiteral("sync_running_log")) && shot;
    engine()->stopSyncing(true);
    fixture.server().admin(QStringLiteral("fault/clear"));
    return shot;
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterMainWindow();
    // The login's transfer queue, and its sync engine, relay and local services.
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    SessionFixture fixture;
    const bool saved = gTestShootMainWindow(fixture, [&](CircleDiskDialog &window) {
        if (!engine())
            return gTestScreenshotFailed(QStringLiteral("the session has no sync engine"));
        if (!gTestWaitFor([&window] { return listingDone(window); }))
            return gTestScreenshotFailed(QStringLiteral("my disk did not list"));
        // Each picture is tried; the program fails when one is missing.
        bool shot = shootFeed(window);
        shot = shootRecycleBin(window, fixture) && shot;
        shot = shootConflict(window, fixture) && shot;
        shot = shootRunning(window, fixture) && shot;
        fixture.server().admin(QStringLiteral("fault/clear"));
        return shot;
    });
    return saved ? 0 : 1;
}
