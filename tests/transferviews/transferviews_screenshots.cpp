// Shows the transfer lists (uploads with a running, a paused and a failed upload and a folder
// upload grouped under its row; a running download; the history), the sync page's lists (items
// still to sync, the log, a conflict) and the transfer manager dialog on its upload tab, each
// alone in a plain window, against a devserver of its own whose transfers are slowed down, and
// saves them as PNGs under build/screenshots/.
// Run it under a real X server: xvfb-run -a build/tests/transferviews/transferviews_screenshots
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DirTransferUp.h"
#include "FileSyncLog.h"
#include "FileSyncerQueue.h"
#include "FileTransferDialogV2.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeModelV2.h"
#include "FileTransferTreeModelV3.h"
#include "FileTransferTreeViewV3.h"
#include "FrameLook.h"
#include "HTTPRequestQueue.h"
#include "JsonAdapter.h"
#include "MetaTypes.h"
#include "PendingSyncNode.h"
#include "ScreenshotSaver.h"
#include "SyncDetailDelegate.h"
#include "SyncDetailModel.h"
#include "SyncFolderFixture.h"
#include "SyncProgressBarDelegate.h"
#include "SyncTableView.h"
#include "SyncingDelegate.h"
#include "SyncingModel.h"
#include "TransferTestKit.h"
#include "TransferViewInstall.h"
#include "TransferViewRecords.h"
#include "TransferViewWindows.h"
#include "UserDatabase.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

const qint64 kBlock = 2097152;

// Lets the event loop run for a while (reports and speed samples come in meanwhile).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString uid()
{
    return QString::fromLatin1(DemoAccounts::DemoUserId);
}

// A plain window of the size of the main window's lists, holding one list (which it hands
// back when it goes).
struct Host
{
    explicit Host(QWidget *list) : list(list)
    {
        window.resize(1016, 420);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
    }
    ~Host() { list->setParent(nullptr); }
    QWidget *list;
    QWidget window;
};

// The devserver with the demo account, a signed-in sync folder and its session's queues.
class Scene
{
public:
    bool start();
    void stop();

    // The session's transfer queue; its reports, newest last.
    FileTransferTaskQueue &queue() { return *_queue; }
    FileSyncerQueue &relay() { return _relay; }
    DevServerProcess &server() { return _server; }
    SyncFolderFixture &sync() { return _sync; }
    QString workPath(const QString &name) const { return _work.filePath(name); }
    // The own disk's top folder id, where folder uploads go.
    QString syncDiskId();

    // The last report of the task with that path; a task without path when none came.
    FileTransferTask lastReport(const QString &path) const { return _reports.value(path); }
    bool waitForState(const QString &path, const std::function<bool(const FileTransferTask &)> &holds)
    {
        return gTestWaitFor([&] { return holds(lastReport(path)); });
    }
    void slowTransfers();

private:
    CryptoInitializer _crypto;
    DevServerProcess _server;
    SyncFolderFixture _sync;
    QTemporaryDir _work;
    std::unique_ptr<FileTransferTaskQueue> _queue;
    FileSyncerQueue _relay;
    QMap<QString, FileTransferTask> _reports;
};

bool Scene::start()
{
    QString error;
    if (!_server.start(&error)) {
        gTestScreenshotFailed(QStringLiteral("the devserver did not start: ") + error);
        return false;
    }
    if (!_sync.isValid() || !_sync.signInAsDemoAccount(_server.host()))
        return false;
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    _queue = std::make_unique<FileTransferTaskQueue>(true);
    QObject::connect(_queue.get(), &FileTransferTaskQueue::stateChanged,
                     [this](const FileTransferTask &task) { _reports.insert(task.path, task); });
    _sync.session().setTransferTaskQueue(_queue.get());
    _sync.session().setFileSyncerQueue(&_relay);
    return true;
}

void Scene::stop()
{
    _server.admin(QStringLiteral("fault/clear"));
    _sync.session().setTransferTaskQueue(nullptr);
    _sync.session().setFileSyncerQueue(nullptr);
    _queue.reset();
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

QString Scene::syncDiskId()
{
    const QByteArray reply = _server.signedGet(QStringLiteral("/pda/userinfo"), QString::fromLatin1(DemoAccounts::DemoUser),
                                               QString::fromLatin1(DemoAccounts::Password));
    const QVariantList users = gAppJsonParse(reply).toMap().value(QStringLiteral("users")).toList();
    return users.isEmpty() ? QString() : users.first().toMap().value(QStringLiteral("sync_disk_id")).toString();
}

// Every block sent or fetched waits a while, so that the transfers are still running when shot.
void Scene::slowTransfers()
{
    _server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(uid())},
                                            {"method", "POST"}, {"delay_ms", 1500}});
    _server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/*").arg(uid())},
                                            {"method", "GET"}, {"delay_ms", 1500}});
}

bool uploadToOwnDisk(Scene &scene, const QString &path)
{
    return scene.queue().uploadFileToCircle(QStringLiteral("-1"), QString(), path, false, true, QString(), QString(),
                                            QString(), QStringLiteral("0"), false);
}

bool isState(const FileTransferTask &task, int state)
{
    return !task.path.isEmpty() && task.state == state;
}

// Content the server has never seen (else an upload would complete at once).
QString newFile(Scene &scene, const QString &name, qint64 size)
{
    static quint32 seed = 500;
    const QString path = scene.workPath(name);
    QDir().mkpath(QFileInfo(path).path());
    TransferFiles::write(path, size, ++seed);
    return path;
}

// Sets the transfers up: a finished and a cancelled upload in the history, a failed upload,
// then, slowed down, a running and a paused upload, a folder upload and a running download.
bool startTransfers(Scene &scene, DirTransferUp &folderUp)
{
    // Downloaded later: stored on the server now, outside the lists.
    const QString forDownload = newFile(scene, QStringLiteral("季度报表-2024.xlsx"), 9 * kBlock + 4000);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(forDownload);
    if (stored.rid.isEmpty())
        return gTestScreenshotFailed(QStringLiteral("the file to download was not stored"));

    const QString done = newFile(scene, QStringLiteral("会议纪要.docx"), 180000);
    if (!uploadToOwnDisk(scene, done)
        || !scene.waitForState(done, [](const FileTransferTask &t) { return isState(t, FileTransferTask::Done); }))
        return gTestScreenshotFailed(QStringLiteral("the finished upload did not finish"));

    // One block answer fails, which fails this upload (the only one running).
    scene.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(uid())},
                                                    {"method", "POST"}, {"result", 500}, {"times", 1}});
    const QString failed = newFile(scene, QStringLiteral("产品演示视频.mp4"), 2 * kBlock + 300);
    if (!uploadToOwnDisk(scene, failed)
        || !scene.waitForState(failed, [](const FileTransferTask &t) { return isState(t, FileTransferTask::Failed); }))
        return gTestScreenshotFailed(QStringLiteral("the failing upload did not fail"));

    scene.slowTransfers();
    const auto running = [](const FileTransferTask &t) { return isState(t, FileTransferTask::Running) && t.file_transferred > 0; };
    const QString cancelled = newFile(scene, QStringLiteral("旧版安装包.zip"), 4 * kBlock);
    if (!uploadToOwnDisk(scene, cancelled) || !scene.waitForState(cancelled, running))
        return gTestScreenshotFailed(QStringLiteral("the upload to cancel did not run"));
    scene.queue().cancelTask(scene.lastReport(cancelled));

    const QString paused = newFile(scene, QStringLiteral("项目计划书.pdf"), 6 * kBlock + 1234);
    if (!uploadToOwnDisk(scene, paused) || !scene.waitForState(paused, running))
        return gTestScreenshotFailed(QStringLiteral("the upload to pause did not run"));
    scene.queue().pauseTask(scene.lastReport(paused));

    const QString big = newFile(scene, QStringLiteral("2024年第四季度市场推广活动主视觉设计稿-终版-高清大图-已经过品牌部最终确认-请勿再改动-备份用.psd"), 20 * kBlock + 77);
    if (!uploadToOwnDisk(scene, big) || !scene.waitForState(big, running))
        return gTestScreenshotFailed(QStringLiteral("the running upload did not run"));

    const QString folder = scene.workPath(QStringLiteral("旅行照片"));
    for (int photo = 1; photo <= 3; ++photo)
        newFile(scene, QStringLiteral("旅行照片/IMG_%1.jpg").arg(photo), 3 * kBlock + photo * 1000);
    folderUp.uploadToMyDisk(folder, scene.syncDiskId(), QStringLiteral("-1"), 1, QString(), QString());

    const QString download = scene.workPath(QStringLiteral("downloads"));
    QDir().mkpath(download);
    if (!scene.queue().downloadFileFromCircle(stored.rid, QStringLiteral("-1"), QFileInfo(forDownload).fileName(),
                                               9 * kBlock + 4000, download, false, true, stored.version))
        return gTestScreenshotFailed(QStringLiteral("the download was not taken"));
    return true;
}

// A main-window transfer list as its form sets it up.
struct TransferList
{
    explicit TransferList(int listType) : model(listType)
    {
        view.header()->hide();
        view.setRootIsDecorated(false);
        view.setFocusPolicy(Qt::NoFocus);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setMouseTracking(true);
        view.setIconSize(QSize(32, 32));
        view.setStyleSheet(QStringLiteral("FileTransferTreeViewV3{border:none;background:white;}"
                                          "FileTransferTreeViewV3::item{height:50px;}"));
        installTransferDelegatesV3(&view, listType, &model, &view);
        model.loadData();
    }
    FileTransferTreeModelV3 model;
    FileTransferTreeViewV3 view;
};

bool shootTransferList(int listType, const QString &name, const std::function<bool(TransferList &)> &ready)
{
    TransferList list(listType);
    Host host(&list.view);
    host.window.show();
    list.view.initHeaderSections();
    if (!gTestWaitFor([&] { return ready(list); }))
        return gTestScreenshotFailed(QStringLiteral("the rows of %1 did not come").arg(name));
    // Let a few progress reports and speed samples come in, and the list's own reload pass
    // (a second after it was made) before the folder rows open.
    runFor(2500);
    list.view.expandAll();
    return gTestSaveScreenshot(&host.window, name);
}

bool shootTransferLists(Scene &scene)
{
    DirTransferUp folderUp;
    if (!startTransfers(scene, folderUp))
        return false;
    bool saved = shootTransferList(UploadList, QStringLiteral("transfer_upload_list"), [](TransferList &list) {
        // The running, paused and failed uploads and the folder row.
        return list.model.rowCount() >= 4;
    });
    saved &= shootTransferList(DownloadList, QStringLiteral("transfer_download_list"),
                               [](TransferList &list) { return list.model.rowCount() >= 1; });
    saved &= shootTransferList(HistoryList, QStringLiteral("transfer_history_list"),
                               [](TransferList &list) { return list.model.rowCount() >= 2; });

    auto dialog = WindowRegistry::create(QStringLiteral("FileTransferDialogV2"), {{QStringLiteral("tab"), 0}});
    auto *transfers = qobject_cast<FileTransferDialogV2 *>(dialog.get());
    if (!transfers)
        return gTestScreenshotFailed(QStringLiteral("the transfer manager is not registered"));
    transfers->show();
    if (!gTestWaitFor([&] { return transfers->uploadModel()->rowCount() >= 4; }))
        return gTestScreenshotFailed(QStringLiteral("the transfer manager's uploads did not come"));
    runFor(2500);
    saved &= gTestSaveScreenshot(transfers, QStringLiteral("transfer_dialog_v2_upload"));
    return saved;
}

// A sync page list as the main window's form sets it up.
void setUpSyncView(SyncTableView &view)
{
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(40);
    view.setShowGrid(false);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setFocusPolicy(Qt::NoFocus);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.setMouseTracking(true);
}

bool shootPendingList(Scene &scene)
{
    UserDatabase database;
    database.insertFileSyncer(pendingNode("p1", R"(\工作文档\2024\年度总结报告.docx)", 1, 5800000, 1200000));
    database.insertFileSyncer(pendingNode("p2", R"(\工作文档\预算表.xlsx)", 0, 320000, 0));
    database.insertFileSyncer(pendingNode("p3", R"(\照片\家庭聚会\DSC_0042.JPG)", 0, 7340032, 0));
    database.insertFileSyncer(pendingNode("p4", R"(\readme.txt)", 0, 2048, 0));

    SyncTableView view;
    setUpSyncView(view);
    SyncingDelegate delegate;
    SyncProgressBarDelegate progress;
    view.setItemDelegate(&delegate);
    SyncingModel model;
    view.setModel(&model);
    view.setItemDelegateForColumn(2, &progress);
    Host host(&view);
    host.window.show();
    // The running item moves on: a report more than a second after the rows were read gives it
    // a measured speed.
    runFor(1100);
    emit scene.relay().queueStateChanged(pendingNode("p1", R"(\工作文档\2024\年度总结报告.docx)", 1, 5800000, 3100000));
    if (!gTestWaitFor([&] { return model.rowCount() == 4 && model.index(0, 3).data().toUInt() > 0; }))
        return gTestScreenshotFailed(QStringLiteral("the pending rows did not come"));
    return gTestSaveScreenshot(&host.window, QStringLiteral("sync_pending_list"));
}

FileSyncLog logRecord(const QString &itemPath, int state, const QString &error, qint64 secondsAgo)
{
    FileSyncLog log;
    log.item_path = itemPath;
    log.state = state;
    log.error_desc = error;
    log.sync_timestamp = quint32(QDateTime::currentSecsSinceEpoch() - secondsAgo);
    return log;
}

bool shootLogList(int filter, const QString &name)
{
    SyncTableView view;
    setUpSyncView(view);
    SyncDetailDelegate delegate;
    view.setItemDelegate(&delegate);
    SyncDetailModel model(filter);
    view.setModel(&model);
    Host host(&view);
    host.window.show();
    if (!gTestWaitFor([&] { return model.rowCount() > 0; }))
        return gTestScreenshotFailed(QStringLiteral("the rows of %1 did not come").arg(name));
    return gTestSaveScreenshot(&host.window, name);
}

bool shootSyncLists(Scene &scene)
{
    UserDatabase database;
    database.insertFileSyncLog(logRecord(R"(\工作文档\2024\年度总结报告.docx)", 1, QString(), 7200));
    database.insertFileSyncLog(logRecord(R"(\照片\家庭聚会\DSC_0041.JPG)", 1, QString(), 3600));
    database.insertFileSyncLog(logRecord(R"(\工作文档\合同扫描件.pdf)", 16, QStringLiteral("磁盘空间不足"), 1800));
    database.insertFileSyncLog(logRecord(R"(\readme.txt)", 1, QString(), 60));
    database.insertFileSyncLog(logRecord(R"(\工作文档\预算表.xlsx)", 2, QString(), 120));
    bool saved = shootPendingList(scene);
    saved &= shootLogList(17, QStringLiteral("sync_log_list"));
    saved &= shootLogList(14, QStringLiteral("sync_conflict_list"));
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    application.setStyleSheet(gAppBaseStyleSheet());
    gAppRegisterMetaTypes();
    gAppRegisterTransferViewWindows();

    Scene scene;
    if (!scene.start())
        return 1;
    const bool syncSaved = shootSyncLists(scene);
    const bool transfersSaved = shootTransferLists(scene);
    scene.stop();
    return syncSaved && transfersSaved ? 0 : 1;
}
