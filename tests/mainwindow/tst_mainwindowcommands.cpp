// The commands of the main window's cloud-disk page against a devserver with the demo account
// signed in: opening (folders, documents, pictures, local copies), downloading, deleting,
// new files and folders, renaming in place, versions, and the recycle page's commands.
#include "ActionResultTip.h"
#include "ChooserStartFolder.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "CloudDiskTextEdit.h"
#include "CloudDiskView.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExplorerSessionObjects.h"
#include "FakeBrowserHost.h"
#include "FilePreviewDialog.h"
#include "FilePreviewWidget.h"
#include "FilePropertyDialog.h"
#include "FileRevisionDialog.h"
#include "FileSystemHelpers.h"
#include "ItemDataRoles.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "StandInOpener.h"
#include "ShareWindows.h"
#include "TestFiles.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kOwnDisk = QStringLiteral("-1");
constexpr int kWaitMs = 30000;
// The title of 下载到's folder chooser, which names the folder it starts in.
const QString kDownloadToTitle = QStringLiteral("请选择下载文件存放目录: ");

const QString kPreviewRoute = QStringLiteral("GET /pda/{uid}/preview/{rid}/url");
const QString kOwnListing = QStringLiteral("GET /pda/{uid}/my_disk/{id}");
const QString kNotPlaced = QStringLiteral("(not placed)");
const QString kRenameRoute = QStringLiteral("PUT /pda/{uid}/file/{id}");

} // namespace

class TestMainWindowCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openFolderEntersIt();
    void openDocument_data();
    void openDocument();
    void openWithLocalCopy_data();
    void openWithLocalCopy();
    void failedPreviewDownloadsAndOpens();
    void downloadCommands_data();
    void downloadCommands();
    void downloadToCancelledDoesNothing();
    void downloadInTheAirWhenWindowCloses();
    void deleteAnswersInAnyOrder();
    void newFileNames_data();
    void newFileNames();
    void newFileRecordAndRefusal();
    void newFileIsUploadedAndOpened();
    void newFolderAndRenameOnTheServer_data();
    void newFolderAndRenameOnTheServer();
    void renameSendsNothing_data();
    void renameSendsNothing();
    void renameEditorStaysInside();
    void renameInPlace_data();
    void renameInPlace();
    void fileVersionOpensForFilesOnly();
    void recycleCommands();
    void shareAndLinkOpenTheRealDialogs();

private:
    // Files made for the tests on the user's own disk: their ids by name.
    QString ownFile(const QString &name, const QByteArray &content);
    // A file on the own disk, or on the top of a new circle whose name is returned (empty for
    // the own disk; kNotPlaced when the server refused).
    QString placeFile(bool onCircle, const QString &name, const QByteArray &content);
    // A circle of its own with the demo user holding only these rights: its id and top folder.
    std::pair<QString, QString> addCircle(const QString &name, const QStringList &codes);
    // The window shown on that circle's disk (my disk when empty), with the one item selected
    // the way the file list selects it; null when a listing failed or the item is not listed.
    std::unique_ptr<CircleDiskDialog> openOn(const QString &circle, const QString &name, tag_SELECTEDITEM *item);
    // A copy in the local-edit folder shown, recorded as current for the item when asked.
    QString putLocalCopy(CircleDiskDialog &window, const tag_SELECTEDITEM &item, const QByteArray &content,
                         bool current);

    MainWindowTestKit _kit;
    QString _syncDiskId;
    std::unique_ptr<StandInOpener> _opener;
    std::unique_ptr<QTemporaryDir> _local;
    int _serial = 0;
};

void TestMainWindowCommands::initTestCase()
{
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    gAppRegisterTransferSessionObjects();
    // The online-edit handler uploads the files the New menu makes.
    gAppRegisterExplorerSessionObjects();
    FakeBrowserHost::install();
    QVERIFY(_kit.signIn());
    _syncDiskId = _kit.server().syncDiskOf(QString::fromLatin1(DemoAccounts::DemoUser),
                                           QString::fromLatin1(DemoAccounts::Password));
    QVERIFY(!_syncDiskId.isEmpty());
}

void TestMainWindowCommands::init()
{
    _opener = std::make_unique<StandInOpener>(0);
    _local = std::make_unique<QTemporaryDir>();
}

void TestMainWindowCommands::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
    _opener.reset();
}

QString TestMainWindowCommands::ownFile(const QString &name, const QByteArray &content)
{
    return _kit.server().addFileWithVersions(_syncDiskId, name, {content});
}

QString TestMainWindowCommands::placeFile(bool onCircle, const QString &name, const QByteArray &content)
{
    if (!onCircle)
        return ownFile(name, content).isEmpty() ? kNotPlaced : QString();
    const QString circle = QStringLiteral("圈 %1").arg(name);
    const QString top = addCircle(circle, {"file_upload", "file_download", "file_prev"}).second;
    return top.isEmpty() || _kit.server().addFileWithVersions(top, name, {content}).isEmpty() ? kNotPlaced : circle;
}

std::pair<QString, QString> TestMainWindowCommands::addCircle(const QString &name, const QStringList &codes)
{
    const QVariantMap member{{"user_id", kUserId}, {"permission", "upload"}, {"rights", codes}};
    const QVariantMap reply =
        _kit.server().admin(QStringLiteral("circle"), {{"name", name}, {"type", 1}, {"members", QVariantList{member}}});
    return {reply.value(QStringLiteral("circle_id")).toString(), reply.value(QStringLiteral("folder_id")).toString()};
}

std::unique_ptr<CircleDiskDialog> TestMainWindowCommands::openOn(const QString &circle, const QString &name,
                                                                tag_SELECTEDITEM *item)
{
    auto window = _kit.openLoaded();
    if (window && !circle.isEmpty() && !showCircle(*window, circle))
        return nullptr;
    if (!window)
        return nullptr;
    *item = selectItem(*window, name, QString());
    if (item->id.isEmpty())
        return nullptr;
    return window;
}

QString TestMainWindowCommands::putLocalCopy(CircleDiskDialog &window, const tag_SELECTEDITEM &item,
                                            const QByteArray &content, bool current)
{
    const QString path = gTestWriteFile(window.localEditFolderShown(), item.name, content);
    if (current) {
        FileTransferTask record;
        record.path = path;
        record.rid = item.id;
        record.file_revision = int(item.version);
        record.file_checksum = QString::fromLatin1(gAppFileChecksum(path));
        UserDatabase().insertFileEditLog(record);
    }
    return path;
}

// ---- open ----------------------------------------------------------------------------

void TestMainWindowCommands::openFolderEntersIt()
{
    const QString folder = QStringLiteral("进入 %1").arg(++_serial);
    const QString folderId = _kit.server().addFolder(_syncDiskId, folder);
    QVERIFY(!_kit.server().addFileWithVersions(folderId, QStringLiteral("里面.txt"), {"inside\n"}).isEmpty());
    tag_SELECTEDITEM item;
    auto window = openOn(QString(), folder, &item);
    QVERIFY(window);
    const int depth = window->_folderIdPath.size();

    window->openDiskFile();
    QCOMPARE(window->_folderIdPath.size(), depth + 1);
    QCOMPARE(window->_folderIdPath.last(), folderId);
    QCOMPARE(window->_folderNamePath.last(), folder);
    QCOMPARE(window->_ui->_resourceListView->_currentFolderId, folderId);
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QCOMPARE(MainWindowTestKit::rowNames(*window), QStringList{QStringLiteral("里面.txt")});
}

void TestMainWindowCommands::openDocument_data()
{
    QTest::addColumn<bool>("onCircle");
    QTest::addColumn<QStringList>("codes"); // the item's permission codes
    QTest::addColumn<QString>("previewType"); // the preview URL's type; empty: no preview
    QTest::addColumn<bool>("downloaded");     // downloaded and opened from its local copy

    QTest::newRow("my disk, no rights looked at") << false << QStringList() << "1" << false;
    QTest::newRow("circle, preview right") << true << QStringList{"file_prev"} << "2" << false;
    QTest::newRow("circle, only the download right") << true << QStringList{"FILE_DOWNLOAD"} << "" << true;
    QTest::newRow("circle, neither right") << true << QStringList{"file_upload"} << "" << false;
}

void TestMainWindowCommands::openDocument()
{
    QFETCH(bool, onCircle);
    QFETCH(QStringList, codes);
    QFETCH(QString, previewType);
    QFETCH(bool, downloaded);

    const QString name = QStringLiteral("文档 %1.docx").arg(++_serial);
    const QByteArray content = "a document\n";
    const QString circle = placeFile(onCircle, name, content);
    QVERIFY(circle != kNotPlaced);
    tag_SELECTEDITEM item;
    auto window = openOn(circle, name, &item);
    QVERIFY(window);
    item.permissions = rights(codes);
    window->addSelectedFile({item});
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;

    window->openDiskFile();
    if (!previewType.isEmpty()) {
        QVERIFY(window->_previewDialog);
        QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestQueries(kPreviewRoute).size(), 1, kWaitMs);
        QVERIFY2(_kit.server().requestQueries(kPreviewRoute).first().contains(QStringLiteral("type=") + previewType),
                 qPrintable(_kit.server().requestQueries(kPreviewRoute).first()));
    } else {
        QVERIFY(!window->_previewDialog);
    }
    if (downloaded) {
        const FileTransferTask end = log.downloadEnd(item.id);
        QCOMPARE(end.state, int(FileTransferTask::Done));
        QCOMPARE(end.path, QDir(window->localEditFolderShown()).filePath(name));
        QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{end.path}}, kWaitMs);
    } else {
        QTest::qWait(300);
        QCOMPARE(log.tasks.size(), 0);
    }
    const bool refused = previewType.isEmpty() && !downloaded;
    QCOMPARE(window->_actionResultTip->isVisible(), refused);
    if (refused)
        QCOMPARE(window->_actionResultTip->text(), name + QStringLiteral("无预览也无下载权限"));
}

void TestMainWindowCommands::openWithLocalCopy_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("command"); // open, edit, openWith
    QTest::addColumn<QString>("copy");    // none, current, stale, edited (saved since it was recorded)
    QTest::addColumn<QString>("outcome"); // preview, opener, chooser, download

    QTest::newRow("picture, current copy: previewed at once") << "jpg" << "open" << "current" << "preview";
    QTest::newRow("picture, no copy: downloaded at once, then previewed") << "jpg" << "open" << "none" << "download";
    QTest::newRow("other file, current copy: opened") << "zip" << "open" << "current" << "opener";
    QTest::newRow("other file, stale copy: downloaded again") << "zip" << "open" << "stale" << "download";
    QTest::newRow("edit, current copy: opened") << "docx" << "edit" << "current" << "opener";
    QTest::newRow("edit, no copy: downloaded, then opened") << "docx" << "edit" << "none" << "download";
    QTest::newRow("open with, current copy: the chooser, never open") << "zip" << "openWith" << "current" << "chooser";
    // An edit not uploaded yet is opened, never left beside a fresh download.
    QTest::newRow("other file, edited copy: opened as it is") << "zip" << "open" << "edited" << "opener";
    QTest::newRow("edit, edited copy: opened as it is") << "docx" << "edit" << "edited" << "opener";
}

void TestMainWindowCommands::openWithLocalCopy()
{
    QFETCH(QString, extension);
    QFETCH(QString, command);
    QFETCH(QString, copy);
    QFETCH(QString, outcome);

    const QString name = QStringLiteral("本地 %1.%2").arg(++_serial).arg(extension);
    const QByteArray content = "server content " + QByteArray::number(_serial);
    QVERIFY(!ownFile(name, content).isEmpty());
    tag_SELECTEDITEM item;
    auto window = openOn(QString(), name, &item);
    QVERIFY(window);
    QString copyPath;
    if (copy != QLatin1String("none"))
        copyPath = putLocalCopy(*window, item, copy == QLatin1String("stale") ? "an older copy" : content, true);
    if (copy == QLatin1String("stale")) {
        // Recorded for another version: not current.
        FileTransferTask record;
        record.path = copyPath;
        record.file_revision = int(item.version) + 7;
        record.file_checksum = QString::fromLatin1(gAppFileChecksum(copyPath));
        QVERIFY(UserDatabase().insertFileEditLog(record));
    }
    if (copy == QLatin1String("edited"))
        QVERIFY(gTestWriteFile(window->localEditFolderShown(), name, "saved, not uploaded yet") == copyPath);
    DialogLog dialogs;
    QueueLog log;

    if (command == QLatin1String("edit"))
        window->editFile();
    else if (command == QLatin1String("openWith"))
        window->openMethod();
    else
        window->openDiskFile();

    if (outcome == QLatin1String("preview")) {
        QVERIFY(window->_previewDialog);
        QVERIFY(window->_imagePreviewRid.isEmpty());
        QCOMPARE(window->_previewDialog->form()->_stackedWidget->currentIndex(), 1);
    } else if (outcome == QLatin1String("opener")) {
        QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{copyPath}}, kWaitMs);
    } else if (outcome == QLatin1String("chooser")) {
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.shown.isEmpty(), kWaitMs);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("OpenWithChooser:")), qPrintable(dialogs.shown.first()));
        QVERIFY(_opener->calls().isEmpty());
    } else {
        const bool picture = extension == QLatin1String("jpg");
        // A picture goes at once; anything else after its ghost's flight.
        QCOMPARE(window->_downloadFlight.has_value(), !picture);
        if (copy == QLatin1String("stale"))
            QCOMPARE(window->_openAfterDownload.checksum, QString::fromLatin1(gAppFileChecksum(copyPath)));
        const FileTransferTask end = log.downloadEnd(item.id);
        QCOMPARE(end.state, int(FileTransferTask::Done));
        QCOMPARE(md5Of(end.path), QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        if (picture)
            QTRY_VERIFY_WITH_TIMEOUT(window->_previewDialog, kWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{end.path}}, kWaitMs);
    }
    if (outcome != QLatin1String("download"))
        QCOMPARE(log.tasks.size(), 0);
    if (copy == QLatin1String("edited")) {
        // The record still names what was downloaded: the online-edit walk sends the edit.
        const FileTransferTask record = UserDatabase().getTasksByFileDir(window->localEditFolderShown()).value(copyPath);
        QCOMPARE(record.file_checksum, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    }
}

void TestMainWindowCommands::failedPreviewDownloadsAndOpens()
{
    const QString name = QStringLiteral("预览失败 %1.docx").arg(++_serial);
    QVERIFY(!ownFile(name, "cannot be previewed\n").isEmpty());
    tag_SELECTEDITEM item;
    auto window = openOn(QString(), name, &item);
    QVERIFY(window);
    window->openDiskFile();
    QVERIFY(window->_previewDialog);
    QueueLog log;

    emit window->_previewDialog->filePreviewFinished(false, window->_selectedItems.first());
    QVERIFY(!window->_previewDialog->isVisible());
    const FileTransferTask end = log.downloadEnd(item.id);
    QCOMPARE(end.state, int(FileTransferTask::Done));
    QTRY_COMPARE_WITH_TIMEOUT(_opener->calls(), QList<QStringList>{{end.path}}, kWaitMs);
}

// ---- downloads ------------------------------------------------------------------------

void TestMainWindowCommands::downloadCommands_data()
{
    QTest::addColumn<bool>("onCircle");
    QTest::addColumn<bool>("chooseFolder"); // "下载到" rather than "下载"

    QTest::newRow("download, my disk") << false << false;
    QTest::newRow("download, circle") << true << false;
    QTest::newRow("download to, my disk") << false << true;
    QTest::newRow("download to, circle") << true << true;
}

void TestMainWindowCommands::downloadCommands()
{
    QFETCH(bool, onCircle);
    QFETCH(bool, chooseFolder);

    const QString name = QStringLiteral("下载 %1.txt").arg(++_serial);
    const QByteArray content = "download me " + QByteArray::number(_serial);
    const QString circle = placeFile(onCircle, name, content);
    QVERIFY(circle != kNotPlaced);
    tag_SELECTEDITEM item;
    auto window = openOn(circle, name, &item);
    QVERIFY(window);
    QueueLog log;
    {
        DialogLog chooser(chooseFolder ? _local->path() : QString());
        if (chooseFolder)
            window->downloadToItem();
        else
            window->downloadItem();
    }
    QVERIFY(window->_downloadRids.contains(item.id));
    const QString folder = chooseFolder ? _local->path() : UserManager::sharedInstance()->user()->defaultDownloadDir();
    if (chooseFolder)
        QCOMPARE(gAppChooserStartFolder(kDownloadToTitle), _local->path());

    const FileTransferTask end = log.downloadEnd(item.id);
    QCOMPARE(end.state, int(FileTransferTask::Done));
    QCOMPARE(end.cid, onCircle ? window->_currentCircleId : kOwnDisk);
    QCOMPARE(QFileInfo(end.path).absolutePath(), QDir(folder).absolutePath());
    QCOMPARE(md5Of(end.path), item.checksum.toLatin1());
    QTest::qWait(300);
    QVERIFY(_opener->calls().isEmpty());
    QVERIFY(!window->_downloadRids.contains(item.id));
}

void TestMainWindowCommands::downloadToCancelledDoesNothing()
{
    const QString name = QStringLiteral("不下载 %1.txt").arg(++_serial);
    QVERIFY(!ownFile(name, "stays\n").isEmpty());
    tag_SELECTEDITEM item;
    auto window = openOn(QString(), name, &item);
    QVERIFY(window);
    const QString before = _local->filePath(QStringLiteral("之前"));
    QVERIFY(QDir().mkpath(before));
    gAppRememberChooserFolder(kDownloadToTitle, before);
    QueueLog log;
    {
        DialogLog cancelled;
        window->downloadToItem();
        QCOMPARE(cancelled.shown.size(), 1);
    }
    QCOMPARE(gAppChooserStartFolder(kDownloadToTitle), before);
    QVERIFY(window->_downloadRids.isEmpty());
    QVERIFY(!window->_downloadFlight);
    QTest::qWait(300);
    QCOMPARE(log.tasks.size(), 0);
}

void TestMainWindowCommands::downloadInTheAirWhenWindowCloses()
{
    const QString name = QStringLiteral("半路 %1.txt").arg(++_serial);
    const QByteArray content = "still arrives\n";
    QVERIFY(!ownFile(name, content).isEmpty());
    tag_SELECTEDITEM item;
    auto window = openOn(QString(), name, &item);
    QVERIFY(window);
    QueueLog log;
    window->downloadItem();
    QVERIFY(window->_downloadFlight);
    window.reset();
    const FileTransferTask end = log.downloadEnd(item.id);
    QCOMPARE(end.state, int(FileTransferTask::Done));
    QCOMPARE(md5Of(end.path), QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// ---- delete -------------------------------------------------------------------------

// The answers of a batch come back in any order: each settles its own item, a refused one
// stays selected, and the folder is listed once, after the last answer.
void TestMainWindowCommands::deleteAnswersInAnyOrder()
{
    QStringList names;
    QStringList ids;
    for (int file = 0; file < 3; ++file) {
        names << QStringLiteral("删除 %1-%2.txt").arg(++_serial).arg(file);
        ids << ownFile(names.last(), "delete me\n");
        QVERIFY(!ids.last().isEmpty());
    }
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QList<tag_SELECTEDITEM> selection;
    for (const QString &name : names)
        selection << selectItem(*window, name, QString());
    window->addSelectedFile(selection);
    // The first answer comes last; the second is refused.
    const QString route = QStringLiteral("/pda/%1/file/%2");
    _kit.server().admin(QStringLiteral("fault"), {{"path", route.arg(kUserId, ids[0])}, {"method", "DELETE"}, {"delay_ms", 1500}});
    _kit.server().admin(QStringLiteral("fault"), {{"path", route.arg(kUserId, ids[1])}, {"method", "DELETE"},
                                                  {"result", 4003}, {"message", QStringLiteral("没有删除权限")}});
    QVERIFY(_kit.server().resetRequestCounts());
    DialogAutoAnswer::Scope confirm([](QDialog *) { return 1; });

    window->deleteItem();
    QVERIFY(window->_loading);
    // Before the last answer: the third gone from the selection, the refused one kept.
    QTRY_COMPARE_WITH_TIMEOUT(window->_pendingDeletes.size(), 1, kWaitMs);
    QStringList selected;
    for (const tag_SELECTEDITEM &item : window->_selectedItems)
        selected << item.id;
    QCOMPARE(selected, QStringList({ids[0], ids[1]}));
    QCOMPARE(_kit.server().requestCount(kOwnListing), 0);
    QTRY_VERIFY_WITH_TIMEOUT(window->_pendingDeletes.isEmpty(), kWaitMs);
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QTest::qWait(300);
    QCOMPARE(_kit.server().requestCount(kOwnListing), 1);
    const QStringList rows = MainWindowTestKit::rowNames(*window);
    QVERIFY(!rows.contains(names[0]) && rows.contains(names[1]) && !rows.contains(names[2]));
}

// ---- new files and folders, rename --------------------------------------------------

void TestMainWindowCommands::newFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("localFiles");  // already in the local-edit folder
    QTest::addColumn<QStringList>("serverFiles"); // listed in the folder shown
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << "报告" << QStringList() << QStringList() << "报告.txt";
    QTest::newRow("taken here") << "报告" << QStringList{"报告.txt"} << QStringList() << "报告(1).txt";
    QTest::newRow("taken twice") << "报告" << QStringList{"报告.txt", "报告(1).txt"} << QStringList() << "报告(2).txt";
    QTest::newRow("listed on the server only") << "报告" << QStringList() << QStringList{"报告.txt"} << "报告(1).txt";
    QTest::newRow("%1 in the name") << "a%1" << QStringList{"a%1.txt"} << QStringList() << "a%1(1).txt";
    QTest::newRow("%2 in the name") << "b%2%3" << QStringList() << QStringList{"b%2%3.txt"} << "b%2%3(1).txt";
}

void TestMainWindowCommands::newFileNames()
{
    QFETCH(QString, name);
    QFETCH(QStringList, localFiles);
    QFETCH(QStringList, serverFiles);
    QFETCH(QString, expected);

    const QString folder = QStringLiteral("新文件 %1").arg(++_serial);
    const QString folderId = _kit.server().addFolder(_syncDiskId, folder);
    for (const QString &name : serverFiles)
        QVERIFY(!_kit.server().addFileWithVersions(folderId, name, {"on the server\n"}).isEmpty());
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QVERIFY(MainWindowTestKit::enterFolder(*window, folder));
    const QString editFolder = window->localEditFolderShown();
    for (const QString &name : localFiles)
        QVERIFY(!gTestWriteFile(editFolder, name, "here\n").isEmpty());

    QVERIFY(window->newFileOfType(QStringLiteral(".txt"), name));
    const QString made = QDir(editFolder).filePath(expected);
    QVERIFY(QFileInfo(made).isFile());
    QCOMPARE(QFileInfo(made).size(), 0);
}

// The new file's local-edit row, and names that would leave the local-edit folder.
void TestMainWindowCommands::newFileRecordAndRefusal()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    const QString name = QStringLiteral("记录 %1").arg(++_serial);
    QVERIFY(window->newFileOfType(QStringLiteral(".docx"), name));
    const QString made = QDir(window->localEditFolderShown()).filePath(name + QStringLiteral(".docx"));
    QFile file(made);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(4) == QByteArray("PK\x03\x04", 4));
    // The row the online-edit handler uploads from: the disk's root, its circle, made here.
    const FileTransferTask row = UserDatabase().getTasksByFileDir(window->localEditFolderShown()).value(made);
    QCOMPARE(row.path, made);
    QCOMPARE(row.prid, QString());
    QCOMPARE(row.cid, kOwnDisk);
    QCOMPARE(row.sessionid, QStringLiteral("1"));
    QVERIFY(row.rid.isEmpty());

    window->_folderNamePath.append(QStringLiteral(".."));
    QVERIFY(!window->newFileOfType(QStringLiteral(".txt"), QStringLiteral("越界")));
    QVERIFY(window->_actionResultTip->isVisible());
    window->_folderNamePath.removeLast();
    QVERIFY(!window->newFileOfType(QStringLiteral(".txt"), QStringLiteral("../越界")));
    QVERIFY(!QFileInfo::exists(QDir(window->localEditFolderShown()).filePath(QStringLiteral("../越界.txt"))));
}

// The online-edit handler uploads the new file into the folder shown and the window opens it;
// a file of the plain name listed there keeps its content.
void TestMainWindowCommands::newFileIsUploadedAndOpened()
{
    const QString name = QStringLiteral("周报 %1").arg(++_serial);
    const QByteArray content = "the server's own\n";
    QVERIFY(!ownFile(name + QStringLiteral(".txt"), content).isEmpty());
    auto window = _kit.openLoaded();
    QVERIFY(window);
    QueueLog log;

    QVERIFY(window->newFileOfType(QStringLiteral(".txt"), name));
    const QString made = QDir(window->localEditFolderShown()).filePath(name + QStringLiteral("(1).txt"));
    QCOMPARE(log.uploadEnd(made).state, int(FileTransferTask::Done));
    // (New files of earlier tests may go up and open meanwhile.)
    QTRY_VERIFY_WITH_TIMEOUT(_opener->calls().contains(QStringList{made}), kWaitMs);

    window->updateCurrentFolder();
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    QVERIFY(rowNamed(*window, name + QStringLiteral("(1).txt")).isValid());
    const QModelIndex original = rowNamed(*window, name + QStringLiteral(".txt"));
    QCOMPARE(original.data(ItemDataRole::CloudChecksum).toString().trimmed(),
             QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
}

void TestMainWindowCommands::newFolderAndRenameOnTheServer_data()
{
    QTest::addColumn<QString>("name"); // as typed; the server must list it as typed

    QTest::newRow("blank inside") << "新 文件夹";
    QTest::newRow("Chinese") << "季度报表";
    QTest::newRow("kept and escaped characters") << "a-._~b 100% +1&x=y";
}

void TestMainWindowCommands::newFolderAndRenameOnTheServer()
{
    QFETCH(QString, name);
    const QString suffix = QStringLiteral(" %1").arg(++_serial);
    auto window = _kit.openLoaded();
    QVERIFY(window);

    {
        DialogAutoAnswer::Scope typed([&](QDialog *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>();
            if (!edit)
                return int(QDialog::Rejected);
            edit->setText(name + suffix);
            QMetaObject::invokeMethod(dialog, "acceptEx");
            return dialog->result();
        });
        window->createDirToCloudDisk();
    }
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowTestKit::rowNames(*window).contains(name + suffix), kWaitMs);
    QVERIFY(MainWindowTestKit::waitForListing(*window));

    const QString file = QStringLiteral("改名 %1.txt").arg(_serial);
    QVERIFY(!ownFile(file, "rename me\n").isEmpty());
    window->updateCurrentFolder();
    QVERIFY(MainWindowTestKit::waitForListing(*window));
    window->addSelectedFile({selectItem(*window, file, QString())});
    // A file may not take the name of the folder beside it.
    window->slotFileNameChanged(name + suffix + QStringLiteral(" 文件"));
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowTestKit::rowNames(*window).contains(name + suffix + QStringLiteral(" 文件.txt")),
                             kWaitMs);
}

void TestMainWindowCommands::renameSendsNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("unchanged") << "same";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
}

void TestMainWindowCommands::renameSendsNothing()
{
    QFETCH(QString, typed);
    tag_SELECTEDITEM item;
    item.id = QStringLiteral("not-sent");
    item.name = QStringLiteral("same.doc");
    auto window = _kit.openLoaded();
    QVERIFY(window);
    window->addSelectedFile({item});
    QVERIFY(_kit.server().resetRequestCounts());
    window->slotFileNameChanged(typed);
    QVERIFY(!window->_loading);
    QTest::qWait(200);
    QCOMPARE(_kit.server().requestCount(QStringLiteral("PUT /pda/{uid}/file/{id}")), 0);
}

// The editor grows inside the list: past the bottom it moves up, shrunk again it goes back to
// where it was placed, never below.
void TestMainWindowCommands::renameEditorStaysInside()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    window->resize(900, 600);
    tag_SELECTEDITEM item;
    item.id = QStringLiteral("x");
    item.name = QStringLiteral("名字.txt");
    window->addSelectedFile({item});
    QWidget *list = window->_ui->_resourceListView;
    const int bottom = list->rect().bottom();
    window->_lastSelectedRect = QRect(10, bottom - 200, 80, 80);
    window->renameItem();
    QVERIFY(window->_renameEdit);
    CloudDiskTextEdit *editor = window->_renameEdit;
    const QPoint anchor = window->_renameEditPos;
    // Over the cell's name band.
    QCOMPARE(anchor, QPoint(10, bottom - 200 + 79 - 20));
    QCOMPARE(editor->pos(), anchor);

    // Grown to 200 px it would pass the list's bottom: it moves up until it ends there.
    window->slotTextEditHeightChanged(200);
    QCOMPARE(editor->pos(), QPoint(10, bottom - 199));
    // Shrunk again it goes back down to where it was placed, and no further.
    window->slotTextEditHeightChanged(28);
    QCOMPARE(editor->pos(), anchor);
}

// 右键 › 重命名 on a file, a new name typed, then the edit ended as the user ends it, in each
// view mode (the icon modes place a wrapping editor of their cell's width over the name, the
// detail mode a one-line one beside the icon): Escape drops the name for good, so the click
// that follows sends nothing; Return and a click elsewhere rename it with one request.
void TestMainWindowCommands::renameInPlace_data()
{
    QTest::addColumn<int>("viewMode");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("renamed");

    const std::pair<int, const char *> modes[] = {{0, "超大图标"}, {1, "大图标"}, {2, "中等图标"}, {3, "详细信息"}};
    for (const auto &[mode, name] : modes) {
        QTest::addRow("%s, Esc then a click elsewhere", name) << mode << "escape" << false;
        QTest::addRow("%s, Return", name) << mode << "return" << true;
        QTest::addRow("%s, a click elsewhere", name) << mode << "click" << true;
    }
}

void TestMainWindowCommands::renameInPlace()
{
    QFETCH(int, viewMode);
    QFETCH(QString, ending);
    QFETCH(bool, renamed);

    // A folder of its own: the file is its only row, the rest of the list is empty space.
    const QString folder = QStringLiteral("就地改名 %1").arg(++_serial);
    const QString folderId = _kit.server().addFolder(_syncDiskId, folder);
    const QString oldName = QStringLiteral("旧名.txt");
    const QString newName = QStringLiteral("renamed 2.txt");
    QVERIFY(!_kit.server().addFileWithVersions(folderId, oldName, {"renamed in place\n"}).isEmpty());
    auto window = _kit.openLoaded();
    QVERIFY(window);
    window->resize(900, 600);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    using ShowMode = void (CircleDiskDialog::*)();
    const ShowMode showMode[] = {&CircleDiskDialog::showSuperListModel, &CircleDiskDialog::showLargeListModel,
                                 &CircleDiskDialog::showMiddleListModel, &CircleDiskDialog::showDetailListModel};
    (window.get()->*showMode[viewMode])();
    QVERIFY(MainWindowTestKit::enterFolder(*window, folder));

    // The file picked, and 重命名 chosen in its context menu.
    CloudDiskView *list = window->_ui->_resourceListView;
    const QModelIndex row = rowNamed(*window, oldName);
    QVERIFY(row.isValid());
    const QPoint onItem = list->visualRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onItem);
    QCOMPARE(window->_selectedItems.size(), 1);
    // The editor is placed over the cell last painted as selected.
    QTRY_VERIFY(window->_lastSelectedRect.contains(onItem));
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, onItem, list->viewport()->mapToGlobal(onItem));
    QApplication::sendEvent(list->viewport(), &rightClick);
    QMenu *menu = window->_itemMenu;
    QVERIFY(menu && menu->isVisible());
    QAction *rename = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("重命名"))
            rename = action;
    }
    QVERIFY(rename);
    // The offscreen platform activates a popup as a window of its own, late: that must be
    // over before the click, or the closed menu takes the focus from the editor later, as if
    // the user had clicked away.
    QTRY_COMPARE(QGuiApplication::focusWindow(), menu->windowHandle());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rename).center());
    QTRY_VERIFY(!menu->isVisible());
    QPointer<CloudDiskTextEdit> editor = window->_renameEdit;
    QVERIFY(editor);
    QTRY_VERIFY(window->isActiveWindow() && editor->hasFocus());
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("旧名"));

    QVERIFY(_kit.server().resetRequestCounts());
    QTest::keyClicks(editor, QStringLiteral("renamed 2"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("renamed 2"));
    const QPoint elsewhere = list->viewport()->rect().bottomRight() - QPoint(20, 20);
    QVERIFY(!list->indexAt(elsewhere).isValid());
    bool closedByEscape = false;
    if (ending == QLatin1String("escape")) {
        QTest::keyClick(editor, Qt::Key_Escape);
        // Closed, the keys back with the list.
        closedByEscape = !editor->isVisible() && list->hasFocus();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, elsewhere);
    } else if (ending == QLatin1String("return")) {
        QTest::keyClick(editor, Qt::Key_Return);
    } else {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, elsewhere);
    }
    QVERIFY(!editor || !editor->isVisible());

    if (renamed) {
        QTRY_VERIFY_WITH_TIMEOUT(MainWindowTestKit::rowNames(*window).contains(newName), kWaitMs);
        QCOMPARE(_kit.server().requestCount(kRenameRoute), 1);
    } else {
        // A rename sent by the click would hold the loading cover up until it is answered,
        // and the wait for the new listing waits for the cover too.
        window->updateCurrentFolder();
        QVERIFY(MainWindowTestKit::waitForListing(*window));
        QCOMPARE(MainWindowTestKit::rowNames(*window), QStringList{oldName});
        QCOMPARE(_kit.server().requestCount(kRenameRoute), 0);
        QVERIFY(closedByEscape);
    }
}

void TestMainWindowCommands::fileVersionOpensForFilesOnly()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    // A demo picture at the top of my disk, its thumbnail in the list.
    const tag_SELECTEDITEM picture = selectItem(*window, QStringLiteral("晚霞.jpg"), QString());
    QVERIFY(!picture.id.isEmpty());
    const QModelIndex row = rowNamed(*window, picture.name);
    const auto shownPicture = [&row] { return row.data(Qt::DecorationRole).value<QPixmap>().toImage(); };
    const QImage typeIcon = shownPicture();
    QTRY_VERIFY_WITH_TIMEOUT(shownPicture() != typeIcon, kWaitMs);

    QList<QVariantMap> asked;
    WindowRegistry::registerKind(QStringLiteral("FileRevisionDialog"), [&asked](const QVariantMap &arguments) -> QWidget * {
        asked << arguments;
        return new FileRevisionDialog(arguments.value(QStringLiteral("rid")).toString(), 1);
    });
    // A new version of the picture, as the version dialog reports it.
    DialogAutoAnswer::Scope answer([&picture](QDialog *dialog) {
        if (auto *versions = qobject_cast<FileRevisionDialog *>(dialog))
            emit versions->updateImageFileThumb(picture.id);
        return int(QDialog::Rejected);
    });
    tag_SELECTEDITEM folder;
    folder.id = QStringLiteral("f-1");
    folder.isDir = true;
    window->addSelectedFile({folder});
    window->showFileVersion();
    QVERIFY(asked.isEmpty());

    window->addSelectedFile({picture});
    window->showFileVersion();
    WindowRegistry::unregisterKind(QStringLiteral("FileRevisionDialog"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().value(QStringLiteral("rid")).toString(), picture.id);
    QCOMPARE(asked.first().value(QStringLiteral("kind")).toInt(), 1);
    QCOMPARE(asked.first().value(QStringLiteral("circleId")).toString(), window->_currentCircleId);
    // The old thumbnail is gone: the type icon stands until the new one comes.
    QCOMPARE(shownPicture(), typeIcon);
    QTRY_VERIFY_WITH_TIMEOUT(shownPicture() != typeIcon, kWaitMs);
}

// The recycle page: deleting for good asks first; a row's activation shows its properties,
// closing those already open; the my-shares page activates nothing.
void TestMainWindowCommands::recycleCommands()
{
    auto window = _kit.openLoaded();
    QVERIFY(window);
    tag_SELECTEDITEM binned;
    binned.id = QStringLiteral("gone-1");
    window->addSelectedFile({binned});
    QVERIFY(_kit.server().resetRequestCounts());
    {
        DialogLog declined;
        window->deleteRecycleFile();
        QCOMPARE(declined.shown.size(), 1);
    }
    QTest::qWait(300);
    const auto deletes = [this] {
        int count = 0;
        for (const QString &route : _kit.server().requestCounts().keys())
            count += route.contains(QStringLiteral("recycle/delete")) ? _kit.server().requestCount(route) : 0;
        return count;
    };
    QCOMPARE(deletes(), 0);

    QStringList shown;
    DialogAutoAnswer::Scope record([&shown](QDialog *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        return 1;
    });
    window->deleteRecycleFile();
    QTRY_COMPARE_WITH_TIMEOUT(deletes(), 1, kWaitMs);

    window->_myShareShown = true;
    window->resourceListViewActivated(window->_resourceModel->index(0, 0));
    window->_myShareShown = false;
    QCOMPARE(shown, QStringList{QStringLiteral("BaseMessageBox")});
    // One already open is closed before the new one runs.
    auto *open = new FilePropertyDialog(QStringLiteral("-1"), QVariantMap{{QStringLiteral("id"), QStringLiteral("old")}});
    open->setAttribute(Qt::WA_DeleteOnClose);
    open->show();
    const QPointer<FilePropertyDialog> earlier(open);
    window->_ui->_recycle_btn->setChecked(true);
    window->resourceListViewActivated(window->_resourceModel->index(0, 0));
    QCOMPARE(shown.last(), QStringLiteral("FilePropertyDialog"));
    QTRY_VERIFY(!earlier || !earlier->isVisible());
}

// With the windows the program registers, share and link open on the selection.
void TestMainWindowCommands::shareAndLinkOpenTheRealDialogs()
{
    gAppRegisterShareWindows();
    auto window = _kit.openLoaded();
    QVERIFY(window);
    tag_SELECTEDITEM file;
    file.id = QStringLiteral("f-1");
    file.name = QStringLiteral("合同.docx");
    tag_SELECTEDITEM folder;
    folder.id = QStringLiteral("d-1");
    folder.name = QStringLiteral("资料");
    folder.isDir = true;
    window->addSelectedFile({file, folder});
    QStringList shown;
    DialogAutoAnswer::Scope record([&shown](QDialog *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char(':') + dialog->windowTitle();
        return int(QDialog::Rejected);
    });
    window->shareFiles();
    window->createOutChain();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(0).startsWith(QStringLiteral("ShareToDialog:")), qPrintable(shown.at(0)));
    QVERIFY2(shown.at(1).startsWith(QStringLiteral("CreateOutChainDialog:")), qPrintable(shown.at(1)));
    WindowRegistry::unregisterKind(QStringLiteral("ShareToDialog"));
    WindowRegistry::unregisterKind(QStringLiteral("CreateOutChainDialog"));
}

QTEST_MAIN(TestMainWindowCommands)
#include "tst_mainwindowcommands.moc"
