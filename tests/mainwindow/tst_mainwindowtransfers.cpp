// The transfers the main window's cloud-disk page starts, against a devserver with the demo
// account signed in: files and folders uploaded into the folder shown, items downloaded, and
// what the end of a transfer brings (a file downloaded for opening is opened, previewed or left
// alone; a new file's upload opens it; a picture's upload drops its stale thumbnail).
#include "ActionResultTip.h"
#include "BrowserHost.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "CloudDiskView.h"
#include "ChooserStartFolder.h"
#include "CopyFileForChangeSyncDir.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "FakeBrowserHost.h"
#include "FileDialogChoice.h"
#include "FilePreviewDialog.h"
#include "FilePreviewWidget.h"
#include "FileTransferTaskQueue.h"
#include "ItemDataRoles.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "StandInOpener.h"
#include "TestFiles.h"
#include "TransferSessionObjects.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_CloudDiskWidget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kOwnDisk = QStringLiteral("-1");
constexpr int kWaitMs = 30000;
// The choosers' titles, which name the folder each starts in.
const QString kUploadFileTitle = QStringLiteral("选择上传文件: ");
const QString kUploadFolderTitle = QStringLiteral("选择上传文件夹: ");

// A member's rights on the circles the tests make; the reading rights without file_download.
const QStringList kUploadFilesOnly{"file_upload", "file_preview", "file_download", "folder_download"};
const QStringList kReadOnly{"file_preview", "folder_download"};
const QString kUploadCircle = QStringLiteral("只传文件圈");
const QString kReadOnlyCircle = QStringLiteral("只读圈");

// A query as the devserver's request log gives it, by name.
QMap<QString, QString> fieldsOf(const QString &query)
{
    QMap<QString, QString> fields;
    for (const QString &pair : query.split(QLatin1Char('&')))
        fields.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return fields;
}

} // namespace

class TestMainWindowTransfers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void uploadStates_data();
    void uploadStates();
    void pictureUploadDropsItsThumbnail_data();
    void pictureUploadDropsItsThumbnail();
    void downloadDone_data();
    void downloadDone();
    void downloadForOpeningEndsEarly_data();
    void downloadForOpeningEndsEarly();
    void downloadedScriptAsksFirst();
    void uploadAndUpdate_data();
    void uploadAndUpdate();
    void cancelledChooserKeepsLastDir_data();
    void cancelledChooserKeepsLastDir();
    void folderUploadRight_data();
    void folderUploadRight();
    void editedFileUploadEndsWatch();
    void folderUploadKeepsTheListShown();
    void createDirFinishedShowsText_data();
    void createDirFinishedShowsText();
    void downloadsArriveWhole_data();
    void downloadsArriveWhole();
    void folderTransferOutlivesWindow_data();
    void folderTransferOutlivesWindow();
    // Last: it moves the sync folder.
    void reloginKeepsOpening();

private:
    // A window showing that circle's disk (my disk when empty) and that folder of it (its top
    // when empty); null when a listing failed.
    std::unique_ptr<CircleDiskDialog> openAt(const QString &circle, const QString &folder = QString());
    // A circle of its own with the demo user holding only these rights: its id and top folder.
    std::pair<QString, QString> addCircle(const QString &name, const QStringList &codes);
    static FileTransferTask::State stateNamed(const QString &name);
    // The paths below a folder of the demo user's disk as the server lists its tree, a folder's
    // ending in "/", sorted.
    QStringList serverTree(const QString &folderId);

    // Outlives the session, which ends with the kit.
    QTemporaryDir _movedSyncRoot;
    MainWindowTestKit _kit;
    std::unique_ptr<StandInOpener> _opener;
    std::unique_ptr<QTemporaryDir> _local;
    // Names made on the server differ from one row to the next.
    int _serial = 0;
};

void TestMainWindowTransfers::initTestCase()
{
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    // The kit registers only the main window; these tests need the login's transfer queue.
    gAppRegisterTransferSessionObjects();
    gAppRegisterSyncFolderRelocation();
    FakeBrowserHost::install();
    QVERIFY(_kit.signIn());
    QVERIFY(!addCircle(kUploadCircle, kUploadFilesOnly).first.isEmpty());
    const QString readOnlyTop = addCircle(kReadOnlyCircle, kReadOnly).second;
    QVERIFY(!_kit.server().addFileWithVersions(readOnlyTop, QStringLiteral("不可下载.txt"), {"secret\n"}).isEmpty());
}

void TestMainWindowTransfers::init()
{
    _opener = std::make_unique<StandInOpener>(0);
    _local = std::make_unique<QTemporaryDir>();
}

void TestMainWindowTransfers::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
    // Nothing of one test runs on into the next.
    if (FileTransferTaskQueue *queue = UserManager::sharedInstance()->transferTaskQueue()) {
        queue->cancelTasks([](const FileTransferTask &) { return true; });
        QTRY_VERIFY_WITH_TIMEOUT(!queue->hasRunningLoaders(), kWaitMs);
    }
    _opener.reset();
    _local.reset();
}

void TestMainWindowTransfers::cleanupTestCase()
{
    BrowserHost::setFactory({});
}

std::unique_ptr<CircleDiskDialog> TestMainWindowTransfers::openAt(const QString &circle, const QString &folder)
{
    auto window = _kit.openLoaded();
    if (window && !circle.isEmpty() && !showCircle(*window, circle))
        window.reset();
    if (window && !folder.isEmpty() && !MainWindowTestKit::enterFolder(*window, folder))
        window.reset();
    return window;
}

std::pair<QString, QString> TestMainWindowTransfers::addCircle(const QString &name, const QStringList &codes)
{
    const QVariantMap member{{"user_id", kUserId}, {"permission", "upload"}, {"rights", codes}};
    const QVariantMap reply =
        _kit.server().admin(QStringLiteral("circle"), {{"name", name}, {"type", 1}, {"members", QVariantList{member}}});
    return {reply.value(QStringLiteral("circle_id")).toString(), reply.value(QStringLiteral("folder_id")).toString()};
}

FileTransferTask::State TestMainWindowTransfers::stateNamed(const QString &name)
{
    static const QMap<QString, FileTransferTask::State> states{{"paused", FileTransferTask::Paused},
                                                                {"done", FileTransferTask::Done},
                                                                {"failed", FileTransferTask::Failed},
                                                                {"cancelled", FileTransferTask::Cancelled}};
    return states.value(name);
}

QStringList TestMainWindowTransfers::serverTree(const QString &folderId)
{
    const QVariantMap tree =
        _kit.server()
            .signedJson("GET", QStringLiteral("/pda/%1/folder/%2").arg(kUserId, folderId), {},
                        QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password))
            .value(QStringLiteral("folder_info"))
            .toMap();
    QHash<QString, QString> pathOf{{folderId, QString()}};
    QStringList paths;
    // Every folder comes after its parent.
    for (const QVariant &entry : tree.value(QStringLiteral("folder")).toList()) {
        const QVariantMap folder = entry.toMap();
        const QString id = folder.value(QStringLiteral("folder_id")).toString();
        if (id == folderId)
            continue;
        const QString path = pathOf.value(folder.value(QStringLiteral("parent_folder_id")).toString())
            + folder.value(QStringLiteral("name")).toString() + QLatin1Char('/');
        pathOf.insert(id, path);
        paths << path;
    }
    for (const QVariant &entry : tree.value(QStringLiteral("file")).toList()) {
        const QVariantMap file = entry.toMap();
        const QString ext = file.value(QStringLiteral("ext_type")).toString();
        paths << pathOf.value(file.value(QStringLiteral("parent_folder_id")).toString())
                + file.value(QStringLiteral("name")).toString() + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    }
    paths.sort();
    return paths;
}

void TestMainWindowTransfers::uploadStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("operation"); // sessionid of the task and of its local-edit row
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("operationAfter");

    QTest::newRow("failed") << "季度 报告.docx" << "failed" << "" << "上传\"季度 报告.docx\"失败" << false << "";
    QTest::newRow("new report.docx done") << "report.docx" << "done" << "1" << "" << true << "2";
    QTest::newRow("new notes.md done") << "notes.md" << "done" << "1" << "" << true << "2";
    QTest::newRow("new file cancelled") << "notes.md" << "cancelled" << "1" << "" << false << "1";
    QTest::newRow("plain upload done") << "report.docx" << "done" << "" << "" << false << "";
}

// Finished, failed and cancelled uploads, as the queue announces them.
void TestMainWindowTransfers::uploadStates()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QString, operation);
    QFETCH(QString, tip);
    QFETCH(bool, opened);
    QFETCH(QString, operationAfter);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    FileTransferTask task;
    task.type = FileTransferTask::Upload;
    task.state = stateNamed(state);
    task.path = gTestWriteFile(_local->path(), name, "content");
    task.rid = QStringLiteral("77");
    task.sessionid = operation;
    QVERIFY(UserDatabase().insertFileEditLog(task));

    window->openFileDownloaded(task);
    if (opened)
        QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{task.path}}, kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(!_opener->calls().isEmpty(), opened);
    QCOMPARE(window->_actionResultTip->isVisible(), !tip.isEmpty());
    if (!tip.isEmpty())
        QCOMPARE(window->_actionResultTip->text(), tip);
    QCOMPARE(UserDatabase().getTasksByFileDir(_local->path()).value(task.path).sessionid, operationAfter);
}

void TestMainWindowTransfers::pictureUploadDropsItsThumbnail_data()
{
    QTest::addColumn<QString>("uploaded");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("dropped");

    QTest::newRow("picture done") << "风景.png" << "done" << true;
    QTest::newRow("picture in capitals done") << "风景.JPEG" << "done" << true;
    QTest::newRow("text done") << "风景.txt" << "done" << false;
    QTest::newRow("picture cancelled") << "风景.png" << "cancelled" << false;
}

void TestMainWindowTransfers::pictureUploadDropsItsThumbnail()
{
    QFETCH(QString, uploaded);
    QFETCH(QString, state);
    QFETCH(bool, dropped);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, QStringLiteral("照片")));
    const QModelIndex picture = rowNamed(*window, QStringLiteral("风景.png"));
    QVERIFY(picture.isValid());
    tag_SELECTEDITEM marker;
    marker.id = picture.data(ItemDataRole::CloudItemId).toString();
    marker.thumbnail = QPixmap(7, 7);
    window->_resourceModel->updateFileThumb(marker);
    QCOMPARE(picture.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(7, 7));

    FileTransferTask task;
    task.type = FileTransferTask::Upload;
    task.state = stateNamed(state);
    task.path = _local->filePath(uploaded);
    task.rid = marker.id;
    window->openFileDownloaded(task);
    QCOMPARE(picture.data(Qt::DecorationRole).value<QPixmap>().size() != QSize(7, 7), dropped);
}

void TestMainWindowTransfers::downloadDone_data()
{
    QTest::addColumn<QString>("circle"); // empty: my disk
    QTest::addColumn<QString>("folder"); // empty: the disk's top
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("marker"); // open, openWith, preview, downloadOnly
    QTest::addColumn<QString>("moveTo"); // what the user shows before the download ends

    QTest::newRow("open at my disk's top") << "" << "" << "欢迎使用书匣.txt" << "open" << "";
    QTest::newRow("open from a folder, user back at the top") << "" << "工作资料" << "项目计划.txt" << "open" << "top";
    QTest::newRow("open from a circle's folder, user on another circle")
        << "产品部" << "设计稿" << "晚霞.jpg" << "open" << "读书会";
    QTest::newRow("open with") << "" << "" << "欢迎使用书匣.txt" << "openWith" << "";
    QTest::newRow("preview") << "" << "照片" << "风景.png" << "preview" << "";
    QTest::newRow("download only") << "产品部" << "" << "需求说明.txt" << "downloadOnly" << "";
}

// A download started for opening ends: the file arrives whole and is opened, offered to a
// program of the user's choice, previewed or left alone; an opened one is recorded for local
// editing where it was opened from.
void TestMainWindowTransfers::downloadDone()
{
    QFETCH(QString, circle);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, marker);
    QFETCH(QString, moveTo);

    auto window = openAt(circle, folder);
    QVERIFY(window);
    const QString startCircle = window->_currentCircleId;
    const QString startFolder = folder.isEmpty() ? QString() : window->_folderIdPath.last();
    const tag_SELECTEDITEM item = selectItem(*window, name, _local->path());
    QVERIFY(!item.id.isEmpty());
    DialogLog dialogs;
    QueueLog log;
    if (marker == QLatin1String("openWith"))
        window->_openWithRid = item.id;
    else if (marker == QLatin1String("preview"))
        window->_imagePreviewRid = item.id;
    else if (marker == QLatin1String("downloadOnly"))
        window->_downloadRids << item.id;
    window->_openAfterDownload = item;

    window->downloadSelectedItem(item);
    // The download cannot have ended yet: the move comes before its end.
    if (moveTo == QLatin1String("top"))
        window->backToParentFolder();
    else if (!moveTo.isEmpty())
        QVERIFY(showCircle(*window, moveTo));
    const FileTransferTask end = log.downloadEnd(item.id);
    QCOMPARE(end.state, int(FileTransferTask::Done));
    QCOMPARE(md5Of(end.path), item.checksum.toLatin1());
    QVERIFY(MainWindowTestKit::waitForListing(*window));

    const bool opens = marker == QLatin1String("open");
    const bool chooses = marker == QLatin1String("openWith");
    if (opens)
        QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{end.path}}, kWaitMs);
    if (chooses)
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.shown.isEmpty(), kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(!_opener->calls().isEmpty(), opens);
    QCOMPARE(dialogs.shown.size(), int(chooses));
    if (chooses)
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("OpenWithChooser:")), qPrintable(dialogs.shown.first()));
    if (marker == QLatin1String("preview")) {
        QVERIFY(window->_previewDialog);
        QVERIFY(window->_previewDialog->isVisible());
        QCOMPARE(window->_previewDialog->form()->_stackedWidget->currentIndex(), 1);
        const QPixmap shown = window->_previewDialog->form()->_image_label->pixmap(Qt::ReturnByValue);
        QVERIFY(!shown.isNull());
    } else {
        QVERIFY(!window->_previewDialog);
    }

    const FileTransferTask row = UserDatabase().getTasksByFileDir(_local->path()).value(end.path);
    QCOMPARE(!row.rid.isEmpty(), opens || chooses);
    if (opens || chooses) {
        QCOMPARE(row.rid, item.id);
        QCOMPARE(row.prid, startFolder);
        QCOMPARE(row.cid, startCircle);
        QCOMPARE(row.file_checksum, item.checksum);
        QCOMPARE(row.modified, quint32(QFileInfo(end.path).lastModified().toSecsSinceEpoch()));
    }
    QVERIFY(!window->_openedRids.contains(item.id));
    QVERIFY(!window->_downloadRids.contains(item.id));
    QVERIFY(window->_openWithRid.isEmpty() && window->_imagePreviewRid.isEmpty());
}

void TestMainWindowTransfers::downloadForOpeningEndsEarly_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("downloadOnly"); // started by "下载"

    QTest::newRow("paused") << "paused" << false;
    QTest::newRow("paused after 下载") << "paused" << true;
    QTest::newRow("failed") << "failed" << false;
    QTest::newRow("cancelled") << "cancelled" << false;
}

// A download for opening that does not finish opens nothing and is forgotten: a resumed one
// ends as a plain download, and the next Open of the same file opens it.
void TestMainWindowTransfers::downloadForOpeningEndsEarly()
{
    QFETCH(QString, end);
    QFETCH(bool, downloadOnly);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    const tag_SELECTEDITEM item = selectItem(*window, QStringLiteral("欢迎使用书匣.txt"), _local->path());
    QVERIFY(!item.id.isEmpty());
    QueueLog log;
    if (end == QLatin1String("failed"))
        _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/%2/*").arg(kUserId, item.id)},
                                                      {"result", 4004}, {"message", "暂时无法下载"}});
    if (downloadOnly)
        window->_downloadRids << item.id;
    window->_editRid = item.id;
    window->_openWithRid = item.id;
    window->_imagePreviewRid = item.id;

    window->downloadSelectedItem(item);
    const FileTransferTask started =
        log.first([&item](const FileTransferTask &task) { return task.rid == item.id; });
    QVERIFY(started.type != -1);
    FileTransferTaskQueue *queue = UserManager::sharedInstance()->transferTaskQueue();
    if (end == QLatin1String("paused"))
        queue->pauseTask(started);
    else if (end == QLatin1String("cancelled"))
        queue->cancelTask(started);
    const FileTransferTask ended = log.downloadEnd(item.id);
    _kit.server().admin(QStringLiteral("fault/clear"));
    QCOMPARE(ended.state, int(stateNamed(end)));
    QVERIFY(window->_actionResultTip->isVisible());
    QCOMPARE(window->_actionResultTip->text(), QStringLiteral("下载\"欢迎使用书匣.txt\"失败"));
    QVERIFY(!window->_openedRids.contains(item.id));
    QVERIFY(!window->_downloadRids.contains(item.id));
    QVERIFY(window->_editRid.isEmpty() && window->_openWithRid.isEmpty() && window->_imagePreviewRid.isEmpty());

    if (end == QLatin1String("paused")) {
        const int before = log.tasks.size();
        QVERIFY(queue->resumeTask(ended));
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (int i = before; i < log.tasks.size(); ++i) {
                    if (log.tasks.at(i).id == started.id && log.tasks.at(i).state == FileTransferTask::Done)
                        return true;
                }
                return false;
            },
            kWaitMs));
    }
    QCoreApplication::processEvents();
    QVERIFY(_opener->calls().isEmpty());
    QVERIFY(!window->_previewDialog);

    // Opened again: this time it opens.
    QueueLog again;
    window->downloadSelectedItem(item);
    const FileTransferTask done = again.downloadEnd(item.id);
    QCOMPARE(done.state, int(FileTransferTask::Done));
    QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{done.path}}, kWaitMs);
    QCOMPARE(md5Of(done.path), item.checksum.toLatin1());
}

// The window opens a downloaded file through the desktop's opener, which asks before it runs
// a script: declined, nothing runs.
void TestMainWindowTransfers::downloadedScriptAsksFirst()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    const QString script = gTestWriteFile(_local->path(), QStringLiteral("run.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    DialogLog dialogs;
    window->_openedRids << QStringLiteral("88");
    FileTransferTask task;
    task.type = FileTransferTask::Download;
    task.state = FileTransferTask::Done;
    task.rid = QStringLiteral("88");
    task.path = script;

    window->openFileDownloaded(task);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.size(), 1, kWaitMs);
    QVERIFY2(dialogs.shown.first().contains(QStringLiteral("是程序或脚本")), qPrintable(dialogs.shown.first()));
    QCoreApplication::processEvents();
    QVERIFY(_opener->calls().isEmpty());
    QVERIFY(!QFileInfo::exists(script + QStringLiteral(".ran")));
    QVERIFY(window->_openedRids.isEmpty());
}

void TestMainWindowTransfers::uploadAndUpdate_data()
{
    QTest::addColumn<QString>("circle");
    QTest::addColumn<QString>("folder");

    QTest::newRow("my disk's top") << "" << "";
    QTest::newRow("my disk's folder") << "" << "工作资料";
    QTest::newRow("circle's top") << "产品部" << "";
}

// uploadFile and updateFile send the chosen file into the folder shown and differ only in the
// upload type; at a disk's top the parent folder id is empty, never "-1".
void TestMainWindowTransfers::uploadAndUpdate()
{
    QFETCH(QString, circle);
    QFETCH(QString, folder);

    auto window = openAt(circle, folder);
    QVERIFY(window);
    const QString parent = folder.isEmpty() ? QString() : window->_folderIdPath.last();
    const QString name = QStringLiteral("上传 %1.txt").arg(++_serial);
    const QString path = gTestWriteFile(_local->path(), name, "uploaded by hand\n");
    QVERIFY(_kit.server().resetRequestCounts());

    QList<FileTransferTask> records;
    for (void (CircleDiskDialog::*upload)() : {&CircleDiskDialog::uploadFile, &CircleDiskDialog::updateFile}) {
        QueueLog log;
        DialogLog chooser(path);
        (window.get()->*upload)();
        QCOMPARE(gAppChooserStartFolder(kUploadFileTitle), _local->path());
        const FileTransferTask first = log.first([&path](const FileTransferTask &task) { return task.path == path; });
        QVERIFY(first.type != -1);
        QCOMPARE(log.uploadEnd(path).state, int(FileTransferTask::Done));
        records << first;
    }
    const FileTransferTask &upload = records.at(0);
    const FileTransferTask &update = records.at(1);
    QVERIFY(upload.is_common_download);
    QVERIFY(!update.is_common_download);
    QCOMPARE(upload.prid, parent);
    QCOMPARE(upload.cid, circle.isEmpty() ? kOwnDisk : window->_currentCircleId);
    for (const auto &same : {std::make_pair(upload.prid, update.prid), std::make_pair(upload.cid, update.cid),
                             std::make_pair(upload.rid, update.rid), std::make_pair(upload.uid, update.uid),
                             std::make_pair(upload.sessionid, update.sessionid)})
        QCOMPARE(same.first, same.second);
    QCOMPARE(upload.target, update.target);
    QCOMPARE(upload.file_revision, update.file_revision);

    // On the wire: the folder shown and the two upload types.
    QStringList types;
    for (const QString &query : _kit.server().requestQueries(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks"))) {
        const QMap<QString, QString> fields = fieldsOf(query);
        if (fields.value(QStringLiteral("file_name")) != name)
            continue;
        QCOMPARE(fields.value(QStringLiteral("folder_id")), parent);
        types << fields.value(QStringLiteral("upload_type"));
    }
    // A new file's upload may ask twice (before and after the server made the file).
    types.removeDuplicates();
    QCOMPARE(types, (QStringList{"1", "2"}));
}

void TestMainWindowTransfers::cancelledChooserKeepsLastDir_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("title");
    QTest::newRow("file") << QByteArray("uploadFile") << kUploadFileTitle;
    QTest::newRow("folder") << QByteArray("uploadDirSlot") << kUploadFolderTitle;
}

void TestMainWindowTransfers::cancelledChooserKeepsLastDir()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, title);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    gAppRememberChooserFolder(title, _local->path());
    QueueLog log;
    DialogLog cancelled;
    QVERIFY(_kit.server().resetRequestCounts());
    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.constData()));
    QCOMPARE(cancelled.shown.size(), 1);
    QCOMPARE(gAppChooserStartFolder(title), _local->path());
    QVERIFY(log.tasks.isEmpty());
    QVERIFY(!window->_loading);
    QCOMPARE(_kit.server().requestCount(QStringLiteral("POST /pda/{uid}/folders")), 0);
}

void TestMainWindowTransfers::folderUploadRight_data()
{
    QTest::addColumn<QString>("circle"); // empty: my disk
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("lastSelected"); // the rights of the item selected last
    QTest::addColumn<bool>("uploads");
    QTest::addColumn<QString>("fileEnd"); // a single file into the same folder; empty: not tried

    QTest::newRow("circle's top with the right, stale selection without")
        << "产品部" << "" << QStringList{"file_upload"} << true << "";
    QTest::newRow("circle's top without the right, stale selection with")
        << kUploadCircle << "" << QStringList{"folder_upload"} << false << "done";
    QTest::newRow("circle's top, neither upload right") << kReadOnlyCircle << "" << QStringList{} << false << "failed";
    QTest::newRow("circle's folder, selection with the right in capitals")
        << "产品部" << "设计稿" << QStringList{"FOLDER_UPLOAD"} << true << "";
    QTest::newRow("circle's folder, selection without the right")
        << "产品部" << "设计稿" << QStringList{"file_upload", "folder_create"} << false << "done";
    QTest::newRow("my disk asks for no right") << "" << "" << QStringList{} << true << "";
}

// A folder goes up into a circle's folder only with the right "folder_upload": at the circle's
// top the listing's rights on the folder itself, inside it those of the item selected last. A
// single file is not checked by the page; the devserver refuses it to a member without any
// upload right.
void TestMainWindowTransfers::folderUploadRight()
{
    QFETCH(QString, circle);
    QFETCH(QString, folder);
    QFETCH(QStringList, lastSelected);
    QFETCH(bool, uploads);
    QFETCH(QString, fileEnd);

    auto window = openAt(circle, folder);
    QVERIFY(window);
    window->_lastSelectedPermissions = rights(lastSelected);
    const QString folderName = QStringLiteral("整个文件夹 %1").arg(++_serial);
    const QString local = _local->filePath(folderName);
    QVERIFY(!gTestWriteFile(local, QStringLiteral("一.txt"), "one\n").isEmpty());
    QVERIFY(!gTestWriteFile(local, QStringLiteral("子/二.txt"), "two\n").isEmpty());
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;

    {
        DialogLog chooser(local);
        window->uploadDirSlot();
    }
    QCOMPARE(gAppChooserStartFolder(kUploadFolderTitle), local);
    if (folder.isEmpty() && !circle.isEmpty())
        QCOMPARE(window->_lastSelectedPermissions, window->_resourceModel->parentPermissions());
    QCOMPARE(window->_loading, uploads);
    QCOMPARE(MainWindowTestKit::loadingOverlay(*window)->isVisible(), uploads);
    QCOMPARE(window->_actionResultTip->isVisible(), !uploads);
    if (uploads) {
        // All in the queue: the overlay goes and the folder shown is listed again.
        QVERIFY(MainWindowTestKit::waitForListing(*window));
        QTRY_VERIFY_WITH_TIMEOUT(MainWindowTestKit::rowNames(*window).contains(folderName), kWaitMs);
        QCOMPARE(_kit.server().requestCount(QStringLiteral("POST /pda/{uid}/folders")), 1);
        for (const QString &file : {QStringLiteral("一.txt"), QStringLiteral("子/二.txt")})
            QCOMPARE(log.uploadEnd(QDir(local).filePath(file)).state, int(FileTransferTask::Done));
    } else {
        QCOMPARE(window->_actionResultTip->text(), QStringLiteral("您没有文件上传权限，请与管理员联系"));
        QCOMPARE(_kit.server().requestCount(QStringLiteral("POST /pda/{uid}/folders")), 0);
    }
    if (fileEnd.isEmpty())
        return;

    const QString single = gTestWriteFile(_local->path(), QStringLiteral("单个 %1.txt").arg(++_serial), "one\n");
    QVERIFY(MainWindowTestKit::dropOnList(*window, single));
    const FileTransferTask queued = log.first([&single](const FileTransferTask &task) { return task.path == single; });
    QCOMPARE(queued.cid, window->_currentCircleId);
    QCOMPARE(queued.prid, folder.isEmpty() ? QString() : window->_folderIdPath.last());
    QCOMPARE(log.uploadEnd(single).state, int(stateNamed(fileEnd)));
    if (fileEnd == QLatin1String("failed")) {
        QTRY_COMPARE_WITH_TIMEOUT(window->_actionResultTip->text(),
                                  QStringLiteral("上传\"%1\"失败").arg(QFileInfo(single).fileName()), kWaitMs);
    }
}

// A finished upload of an edited file ends the local-edit watch of its folder (no other) and
// lists the folder shown again.
void TestMainWindowTransfers::editedFileUploadEndsWatch()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    const QString edited = gTestWriteFile(_local->path(), QStringLiteral("已编辑/编辑过的.txt"), "edited\n");
    const QString editedFolder = QFileInfo(edited).absolutePath();
    const QString otherFolder = _local->filePath(QStringLiteral("另一个"));
    UserDatabase database;
    QVERIFY(database.insertFileEditDir(editedFolder));
    QVERIFY(database.insertFileEditDir(otherFolder));
    QueueLog log;
    QVERIFY(_kit.server().resetRequestCounts());

    QVERIFY(MainWindowTestKit::dropOnList(*window, edited));
    QCOMPARE(log.uploadEnd(edited).state, int(FileTransferTask::Done));
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowTestKit::rowNames(*window).contains(QStringLiteral("编辑过的.txt")), kWaitMs);
    QVERIFY(_kit.server().requestCount(QStringLiteral("GET /pda/{uid}/my_disk/{id}")) >= 1);
    const QStringList watched = UserDatabase().getFileEditDirs();
    QVERIFY(!watched.contains(editedFolder));
    QVERIFY(watched.contains(otherFolder));
}

// A folder of many files uploaded into the folder shown: its listing comes again about once a
// second while they end and once after the last, never once per file, and each time keeps the
// item the user selected, current and selected for the commands.
void TestMainWindowTransfers::folderUploadKeepsTheListShown()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    CloudDiskView *list = window->_ui->_resourceListView;
    QVERIFY(window->_resourceModel->rowCount() > 0);
    const QModelIndex chosen = window->_resourceModel->index(window->_resourceModel->rowCount() - 1, 0);
    const QString chosenId = chosen.data(ItemDataRole::CloudItemId).toString();
    QVERIFY(!chosenId.isEmpty());
    list->selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(window->_selectedItems.size(), 1);

    const QString folderName = QStringLiteral("许多文件 %1").arg(++_serial);
    const QString local = _local->filePath(folderName);
    constexpr int kFiles = 60;
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(!gTestWriteFile(local, QStringLiteral("%1.txt").arg(i), QByteArray::number(i) + stamp).isEmpty());
    // Each block waits a little on the server, so the files end one after another for a while.
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"delay_ms", 100}});
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;
    QElapsedTimer uploading;
    uploading.start();
    {
        DialogLog chooser(local);
        window->uploadDirSlot();
    }
    for (int i = 0; i < kFiles; ++i)
        QCOMPARE(log.uploadEnd(QDir(local).filePath(QStringLiteral("%1.txt").arg(i))).state, int(FileTransferTask::Done));
    const qint64 seconds = uploading.elapsed() / 1000;
    // Listed once more after the last: the new folder shows, nothing is waiting to list it again.
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowTestKit::rowNames(*window).contains(folderName)
                                 && !window->_resourceModel->isLoading()
                                 && !(window->_uploadReloadTimer && window->_uploadReloadTimer->isActive()),
                             kWaitMs);
    const int listings = _kit.server().requestCount(QStringLiteral("GET /pda/{uid}/my_disk/{id}"));
    // One a second at most while they ended, one after the last, and the one made when all
    // were in the queue.
    QVERIFY2(listings >= 1 && listings <= seconds + 3,
             qPrintable(QStringLiteral("%1 listings in %2 s").arg(listings).arg(seconds)));

    QCOMPARE(list->currentIndex().data(ItemDataRole::CloudItemId).toString(), chosenId);
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().data(ItemDataRole::CloudItemId).toString(), chosenId);
    QCOMPARE(window->_selectedItems.size(), 1);
    QCOMPARE(window->_selectedItems.first().id, chosenId);
    QVERIFY(window->_ui->_download_widget->isEnabled());
}

void TestMainWindowTransfers::createDirFinishedShowsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a failure") << "文件夹路径过长，下载失败！";
    QTest::newRow("none") << "";
}

void TestMainWindowTransfers::createDirFinishedShowsText()
{
    QFETCH(QString, text);

    auto window = _kit.openLoaded();
    QVERIFY(window);
    window->_loading = true;
    window->showLoading(QPoint(10, 10));
    DialogLog boxes;
    emit window->_folderDownloader->createDirFinished(text);
    QVERIFY(!window->_loading);
    QVERIFY(!MainWindowTestKit::loadingOverlay(*window)->isVisible());
    QCOMPARE(boxes.shown, text.isEmpty() ? QStringList() : QStringList{QStringLiteral("BaseMessageBox:") + text});
}

void TestMainWindowTransfers::downloadsArriveWhole_data()
{
    QTest::addColumn<QString>("circle"); // empty: my disk
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused"); // the member has no file_download

    QTest::newRow("my disk's file") << "" << "欢迎使用书匣.txt" << false;
    QTest::newRow("my disk's folder") << "" << "照片" << false;
    QTest::newRow("circle's file") << "产品部" << "需求说明.txt" << false;
    QTest::newRow("circle's folder") << "产品部" << "设计稿" << false;
    QTest::newRow("circle's file without file_download") << kReadOnlyCircle << "不可下载.txt" << true;
}

// Files and folders downloaded with "下载" arrive with the server's MD5 and open nothing; a
// circle's file the member may not download is refused by the server and its row ends failed.
void TestMainWindowTransfers::downloadsArriveWhole()
{
    QFETCH(QString, circle);
    QFETCH(QString, name);
    QFETCH(bool, refused);

    auto window = openAt(circle);
    QVERIFY(window);
    tag_SELECTEDITEM item = selectItem(*window, name, _local->path());
    QVERIFY(!item.id.isEmpty());
    // What should arrive, by id: the file itself, or the files the folder lists (its own
    // folders are left out: other tests upload into them).
    QMap<QString, std::pair<QString, QString>> expected; // id -> local path, MD5
    if (item.isDir) {
        QVERIFY(MainWindowTestKit::enterFolder(*window, name));
        for (int row = 0; row < window->_resourceModel->rowCount(); ++row) {
            const QModelIndex index = window->_resourceModel->index(row);
            if (index.data(ItemDataRole::CloudIsFolder).toBool())
                continue;
            expected.insert(index.data(ItemDataRole::CloudItemId).toString(),
                            {QDir(_local->filePath(name)).filePath(index.data().toString().trimmed()),
                             index.data(ItemDataRole::CloudChecksum).toString().trimmed()});
        }
        QVERIFY(!expected.isEmpty());
    } else {
        expected.insert(item.id, {_local->filePath(name), item.checksum});
    }
    QueueLog log;
    window->_downloadRids << item.id;

    window->downloadSelectedItem(item);
    for (auto file = expected.cbegin(); file != expected.cend(); ++file) {
        const FileTransferTask end = log.downloadEnd(file.key());
        QCOMPARE(end.state, int(refused ? FileTransferTask::Failed : FileTransferTask::Done));
        if (refused) {
            QVERIFY(!QFileInfo::exists(file.value().first));
            continue;
        }
        QCOMPARE(end.path, file.value().first);
        QCOMPARE(md5Of(end.path), file.value().second.toLatin1());
    }
    QCoreApplication::processEvents();
    QVERIFY(_opener->calls().isEmpty());
    QVERIFY(window->_openedRids.isEmpty());
    QVERIFY(window->_downloadRids.isEmpty());
}

void TestMainWindowTransfers::folderTransferOutlivesWindow_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("a folder upload making its folders") << true;
    QTest::newRow("a folder download listing its tree") << false;
}

// A folder transfer is the session's, not the window's: the window closes while the server is
// still making the uploaded tree (or listing the downloaded one), and every folder and file
// arrives all the same.
void TestMainWindowTransfers::folderTransferOutlivesWindow()
{
    QFETCH(bool, upload);

    const QString name = QStringLiteral("关窗后 %1").arg(++_serial);
    const QMap<QString, QByteArray> files{{QStringLiteral("一.txt"), "one\n"},
                                          {QStringLiteral("子/二.txt"), "two\n"},
                                          {QStringLiteral("子/孙/三.txt"), "three\n"}};
    QStringList tree{QStringLiteral("一.txt"), QStringLiteral("子/"), QStringLiteral("子/二.txt"),
                     QStringLiteral("子/孙/"), QStringLiteral("子/孙/三.txt"), QStringLiteral("空/")};
    tree.sort();
    QString serverFolder;
    if (!upload) {
        // The same tree on the server, to be downloaded.
        const auto folderBelow = [this](const QString &parent, const QString &folder) {
            return _kit.server().addFolder(parent, folder);
        };
        serverFolder = folderBelow(UserManager::sharedInstance()->syncDiskId(), name);
        const QString child = folderBelow(serverFolder, QStringLiteral("子"));
        const QString grandchild = folderBelow(child, QStringLiteral("孙"));
        QVERIFY(!folderBelow(serverFolder, QStringLiteral("空")).isEmpty());
        const QMap<QString, QString> folderOf{{QStringLiteral("一.txt"), serverFolder},
                                              {QStringLiteral("子/二.txt"), child},
                                              {QStringLiteral("子/孙/三.txt"), grandchild}};
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            QVERIFY(!_kit.server()
                         .addFileWithVersions(folderOf.value(file.key()), QFileInfo(file.key()).fileName(), {file.value()})
                         .isEmpty());
        }
        QCOMPARE(serverTree(serverFolder), tree);
    } else {
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            QVERIFY(!gTestWriteFile(_local->filePath(name), file.key(), file.value()).isEmpty());
        QVERIFY(QDir().mkpath(_local->filePath(name + QStringLiteral("/空"))));
    }
    auto window = _kit.openLoaded();
    QVERIFY(window);
    // The server holds the tree's creation (or listing) until the window is gone.
    const QString held = upload ? QStringLiteral("POST /pda/{uid}/folders") : QStringLiteral("GET /pda/{uid}/folder/{id}");
    QVERIFY(_kit.server()
                .admin(QStringLiteral("fault"),
                       {{"path", upload ? QStringLiteral("/pda/%1/folders").arg(kUserId)
                                        : QStringLiteral("/pda/%1/folder/*").arg(kUserId)},
                        {"method", upload ? "POST" : "GET"},
                        {"delay_ms", 3000},
                        {"times", 1}})
                .contains(QStringLiteral("id")));
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;
    const QString downloads = _local->filePath(QStringLiteral("下载"));
    if (upload) {
        QVERIFY(MainWindowTestKit::dropOnList(*window, _local->filePath(name)));
    } else {
        QVERIFY(QDir().mkpath(downloads));
        tag_SELECTEDITEM item;
        item.id = serverFolder;
        item.name = name;
        item.isDir = true;
        item.circleId = kOwnDisk;
        item.localDir = downloads;
        window->_downloadRids << item.id;
        window->downloadSelectedItem(item);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(held), 1, kWaitMs);
    window->close();
    window.reset();

    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        if (upload) {
            const QString path = QDir(_local->filePath(name)).filePath(file.key());
            QCOMPARE(log.uploadEnd(path).state, int(FileTransferTask::Done));
        } else {
            const QString path = QDir(downloads).filePath(name + QLatin1Char('/') + file.key());
            const FileTransferTask end = log.end([&path](const FileTransferTask &task) {
                return task.type == FileTransferTask::Download && task.path == path;
            });
            QCOMPARE(end.state, int(FileTransferTask::Done));
            QCOMPARE(md5Of(path), QCryptographicHash::hash(file.value(), QCryptographicHash::Md5).toHex());
        }
    }
    if (upload) {
        const FileTransferTask first = log.first([](const FileTransferTask &task) { return !task.pid.isEmpty(); });
        serverFolder = first.pid.section(QLatin1Char('|'), 1, 1);
        QVERIFY(!serverFolder.isEmpty());
        QCOMPARE(serverTree(serverFolder), tree);
    } else {
        QVERIFY(QFileInfo(QDir(downloads).filePath(name + QStringLiteral("/空"))).isDir());
    }
}

// Moving the sync folder signs out and in again with the window open: the new login's queue
// is followed, and a file downloaded for opening afterwards opens.
void TestMainWindowTransfers::reloginKeepsOpening()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    UserManager *session = UserManager::sharedInstance();
    // Followed by a guard, not told by its address: the new login's queue may take the address
    // the old one freed.
    const QPointer<FileTransferTaskQueue> before = session->transferTaskQueue();
    QVERIFY(before);
    QSignalSpy login(session, &UserManager::userDidFinishLogin);
    QString error;
    QVERIFY2(session->changeSyncDir(_movedSyncRoot.filePath(QStringLiteral("新同步盘")), &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!login.isEmpty(), kWaitMs);
    QVERIFY(session->transferTaskQueue());
    QVERIFY(before.isNull() || session->transferTaskQueue() != before.data());
    QVERIFY(MainWindowTestKit::waitForListing(*window));

    const tag_SELECTEDITEM item = selectItem(*window, QStringLiteral("欢迎使用书匣.txt"), _local->path());
    QVERIFY(!item.id.isEmpty());
    QueueLog log;
    window->downloadSelectedItem(item);
    const FileTransferTask end = log.downloadEnd(item.id);
    QCOMPARE(end.state, int(FileTransferTask::Done));
    QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{end.path}}, kWaitMs);
    QCOMPARE(UserDatabase().getTasksByFileDir(_local->path()).value(end.path).rid, item.id);
}

QTEST_MAIN(TestMainWindowTransfers)
#include "tst_mainwindowtransfers.moc"
