// Shows the main window's transfer panel as the root window opens the window (through the
// window registry) for the demo account signed in against a devserver of its own, and saves it
// as PNGs under build/screenshots/: the upload tab with a running upload (its blocks held back
// on the devserver), a paused one and a folder upload grouped under its row; then the finished
// list after a demo file's download, whose MD5 is checked against the server's.
// Run it under a real X server: xvfb-run -a mainwindowtransfers_screenshots
#include "ApplicationLook.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "CloudDiskView.h"
#include "DemoAccounts.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeModelV3.h"
#include "FileTransferTreeViewV3.h"
#include "ItemDataRoles.h"
#include "MainWindowRegistration.h"
#include "MainWindowScreens.h"
#include "MetaTypes.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "TransferSessionObjects.h"
#include "UserManager.h"
#include "VekApplication.h"
#include "ui_CloudDiskWidget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

namespace {

const qint64 kBlock = 2097152;
const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
// The demo file downloaded, at the top of my disk.
const QString kDownloaded = QStringLiteral("欢迎使用书匣.txt");

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

FileTransferTaskQueue *queue()
{
    return UserManager::sharedInstance()->transferTaskQueue();
}

bool listingDone(const CircleDiskDialog &window)
{
    return !window._folderIdPath.isEmpty() && !window._loading && !window._resourceModel->isLoading()
        && window._resourceModel->rowCount() > 0;
}

// The row showing the name (the rows pad their names), or -1.
int rowNamed(const CircleResourceListModel *rows, const QString &name)
{
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->index(row, 0).data().toString().trimmed() == name)
            return row;
    }
    return -1;
}

// Content the server has never seen (else the upload would complete at once).
QString newFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    static quint32 seed = 7000;
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    quint32 state = ++seed * 2654435761u;
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return file.write(bytes) == size ? path : QString();
}

QByteArray md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// The newest report of every task of the session's queue, by local path.
class QueueReports : public QObject
{
public:
    QueueReports()
    {
        connect(queue(), &FileTransferTaskQueue::stateChanged, this,
                [this](const FileTransferTask &task) { byPath.insert(QDir::fromNativeSeparators(task.path), task); });
    }
    FileTransferTask of(const QString &path) const { return byPath.value(QDir::fromNativeSeparators(path)); }
    bool waitFor(const QString &path, const std::function<bool(const FileTransferTask &)> &holds) const
    {
        return gTestWaitFor([&] { return !of(path).id.isEmpty() && holds(of(path)); });
    }

    QHash<QString, FileTransferTask> byPath;
};

// Holds every block sent back on the devserver, after letting the next `passing` ones through
// (blocks held already stay held).
void holdBlocks(SessionFixture &fixture, int passing)
{
    const QString blocks = QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId);
    fixture.server().admin(QStringLiteral("fault/clear"));
    fixture.server().admin(QStringLiteral("fault"), {{"path", blocks}, {"method", "POST"}, {"delay_ms", 600000}});
    if (passing > 0)
        fixture.server().admin(QStringLiteral("fault"),
                               {{"path", blocks}, {"method", "POST"}, {"delay_ms", 1}, {"times", passing}});
}

bool shootUploads(CircleDiskDialog &window, SessionFixture &fixture, const QTemporaryDir &local, QueueReports &reports)
{
    const auto upload = [&window](const QString &path) {
        window.uploadDroppedUrls({QUrl::fromLocalFile(path)}, QStringLiteral("-1"), QStringLiteral("-1"), true);
    };

    // Running: two blocks go up, the third is held.
    holdBlocks(fixture, 2);
    const QString running = newFile(local, QStringLiteral("年度总结汇报-2024.pptx"), 10 * kBlock + 5000);
    upload(running);
    if (!reports.waitFor(running, [](const FileTransferTask &task) { return task.file_transferred >= 2 * kBlock; }))
        return gTestScreenshotFailed(QStringLiteral("the running upload did not run"));

    // Paused after its first block.
    holdBlocks(fixture, 1);
    const QString paused = newFile(local, QStringLiteral("客户资料汇总.xlsx"), 5 * kBlock + 321);
    upload(paused);
    if (!reports.waitFor(paused, [](const FileTransferTask &task) { return task.file_transferred >= kBlock; }))
        return gTestScreenshotFailed(QStringLiteral("the upload to pause did not run"));
    queue()->pauseTask(reports.of(paused));
    if (!reports.waitFor(paused, [](const FileTransferTask &task) { return task.state == FileTransferTask::Paused; }))
        return gTestScreenshotFailed(QStringLiteral("the upload did not pause"));
    out() << "paused " << QFileInfo(paused).fileName() << " at " << reports.of(paused).file_transferred << " of "
          << reports.of(paused).file_size << " bytes\n";

    // A folder of three photos, held from its first block.
    holdBlocks(fixture, 0);
    const QString folder = local.filePath(QStringLiteral("团建照片"));
    for (int photo = 1; photo <= 3; ++photo)
        newFile(local, QStringLiteral("团建照片/IMG_%1.jpg").arg(2040 + photo), 3 * kBlock + photo * 1000);
    upload(folder);
    if (!gTestWaitFor([&window] { return !window._loading; }))
        return gTestScreenshotFailed(QStringLiteral("the folder's files did not reach the queue"));

    window.setUpDownListCurrentIndex(0);
    // The running, the paused upload and the folder's row.
    if (!gTestWaitFor([&window] { return window._uploadListModel->rowCount() >= 3; }))
        return gTestScreenshotFailed(QStringLiteral("the upload rows did not come"));
    // A few progress reports and speed samples, then the folder row opened as a click opens it.
    gTestSettle(2500);
    window._ui->_upload_treeView->expandAll();
    gTestSettle(500);
    return gTestSaveScreenshot(&window, QStringLiteral("transfer-uploads"));
}

// The record the file list makes of a row, as the download commands take it.
tag_SELECTEDITEM selectItem(CircleDiskDialog &window, const QString &name, const QString &localDir)
{
    CloudDiskView *list = window._ui->_resourceListView;
    list->clearSelection();
    const int row = rowNamed(window._resourceModel, name);
    if (row < 0)
        return {};
    QSignalSpy records(list, &CloudDiskView::selectedFileItem);
    list->selectionModel()->select(window._resourceModel->index(row, 0), QItemSelectionModel::Select);
    if (records.isEmpty() || records.last().at(0).value<QList<tag_SELECTEDITEM>>().isEmpty())
        return {};
    tag_SELECTEDITEM item = records.last().at(0).value<QList<tag_SELECTEDITEM>>().first();
    item.circleId = window._currentCircleId;
    item.localDir = localDir;
    return item;
}

bool shootFinished(CircleDiskDialog &window, SessionFixture &fixture, const QTemporaryDir &local, bool *md5Matches)
{
    // The held uploads end; the download runs on its own.
    queue()->cancelTasks([](const FileTransferTask &task) { return task.type == FileTransferTask::Upload; });
    fixture.server().admin(QStringLiteral("fault/clear"));
    window._ui->_loaded_btn->click();

    const QString folder = local.filePath(QStringLiteral("下载"));
    QDir().mkpath(folder);
    // The folder upload made its folder: the listing is loaded again.
    gTestSettle(500);
    if (!gTestWaitFor([&window] { return listingDone(window) && rowNamed(window._resourceModel, kDownloaded) >= 0; }))
        return gTestScreenshotFailed(QStringLiteral("no demo file %1 at the top of my disk").arg(kDownloaded));
    const tag_SELECTEDITEM item = selectItem(window, kDownloaded, folder);
    if (item.id.isEmpty())
        return gTestScreenshotFailed(QStringLiteral("the file list gave no record of %1").arg(kDownloaded));
    FileTransferTask done;
    bool ended = false;
    QObject guard;
    QObject::connect(queue(), &FileTransferTaskQueue::stateChanged, &guard, [&](const FileTransferTask &task) {
        if (task.type == FileTransferTask::Download && task.rid == item.id && FileTransferTask::isFinishedState(task.state)) {
            done = task;
            ended = true;
        }
    });
    // As "下载" marks it: downloaded, not opened.
    window._downloadRids << item.id;
    window.downloadSelectedItem(item);
    if (!gTestWaitFor([&ended] { return ended; }))
        return gTestScreenshotFailed(QStringLiteral("the download of %1 did not end").arg(kDownloaded));
    if (done.state != FileTransferTask::Done)
        return gTestScreenshotFailed(QStringLiteral("the download of %1 ended in state %2").arg(kDownloaded).arg(done.state));

    const QByteArray local5 = md5Of(done.path);
    *md5Matches = !local5.isEmpty() && local5 == item.checksum.toLatin1();
    out() << "downloaded " << done.path << "\n  MD5 " << local5 << " (server " << item.checksum << ") "
          << (*md5Matches ? "match" : "MISMATCH") << "\n";
    out().flush();

    if (!gTestWaitFor([&window, &done] {
            for (int row = 0; row < window._finishedListModel->rowCount(); ++row) {
                if (window._finishedListModel->index(row, 1).data(ItemDataRole::TaskIdRole).toString() == done.id)
                    return true;
            }
            return false;
        }))
        return gTestScreenshotFailed(QStringLiteral("the download's row did not come to the finished list"));
    gTestSettle(800);
    return gTestSaveScreenshot(&window, QStringLiteral("transfer-finished"));
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterMainWindow();
    // The transfer queue is a per-login object.
    gAppRegisterTransferSessionObjects();
    SessionFixture fixture;
    QTemporaryDir local;
    bool md5Matches = false;
    const bool saved = gTestShootMainWindow(fixture, [&](CircleDiskDialog &window) {
        if (!queue())
            return gTestScreenshotFailed(QStringLiteral("the session has no transfer queue"));
        QueueReports reports;
        const bool shot = gTestWaitFor([&window] { return listingDone(window); })
            && shootUploads(window, fixture, local, reports) && shootFinished(window, fixture, local, &md5Matches);
        fixture.server().admin(QStringLiteral("fault/clear"));
        return shot;
    });
    return saved && md5Matches ? 0 : 1;
}
