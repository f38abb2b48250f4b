// Files in the main window's chats, against a devserver with the demo account signed in: the
// uploads a chat starts and what each sends into its chat when it ends, cloud items picked for
// a chat, the chat-upload button and its pop-up, the preview of a received picture and saving a
// received file to the user's own disk.
#include "ActionResultTip.h"
#include "ChatSessionObjects.h"
#include "ChatUpLoadDlg.h"
#include "ChatUploadModel.h"
#include "ChatUploadSender.h"
#include "ChooserStartFolder.h"
#include "CircleDiskDialog.h"
#include "CloudMoveFileDialog.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "DiscussionModel.h"
#include "FakeBrowserHost.h"
#include "FileDialogChoice.h"
#include "FilePreviewDialog.h"
#include "FilePreviewWidget.h"
#include "FileTransfer.h"
#include "FileTransferTaskQueue.h"
#include "HasNewMsgToolButton.h"
#include "IMPauseButton.h"
#include "IMUpLoadButton.h"
#include "IMUploadSpeedLabel.h"
#include "ItemDataRoles.h"
#include "MainWindowTestKit.h"
#include "MessageRecorder.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "RecentFileListView.h"
#include "RecentSessionModel.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "TestFiles.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_CloudDiskWidget.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

namespace {

const QString kUserId = QString::fromLatin1(DemoAccounts::DemoUserId);
const QString kLisiId = QString::fromLatin1(DemoAccounts::ColleagueUserId);
const QString kDemo = QString::fromLatin1(DemoAccounts::DemoUser);
const QString kPassword = QString::fromLatin1(DemoAccounts::Password);
const QString kOwnDisk = QStringLiteral("-1");
const QString kMenuFourth = QStringLiteral("发送组织/群组文件");
const QString kUploadList = QStringLiteral("上传列表");
constexpr int kWaitMs = 30000;

// The devserver's routes as its request log names them.
const QString kSendToUser = QStringLiteral("POST /pda/{uid}/message/user/{id}");
const QString kSendToDiscussion = QStringLiteral("POST /pda/{uid}/discussion/{id}");
const QString kCopyToDisk = QStringLiteral("POST /pda/{uid}/fcommon/{id}/copy");
const QString kDownload = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download");

QMap<QString, QString> fieldsOf(const QString &query)
{
    QMap<QString, QString> fields;
    for (const QString &pair : query.split(QLatin1Char('&')))
        fields.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return fields;
}

QByteArray pngBytes(const QColor &colour)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool isUploadOf(const FileTransferTask &task, const QString &sessionId)
{
    return task.type == FileTransferTask::Upload && task.uid == sessionId;
}

// Answers the multi-file chooser of a chat with these files.
class FilesChosen
{
public:
    explicit FilesChosen(const QStringList &paths)
        : _scope([paths](QDialog *dialog) {
            auto *chooser = qobject_cast<QFileDialog *>(dialog);
            if (!chooser)
                return int(QDialog::Rejected);
            gTestChooseFilesInFileDialog(chooser, paths);
            return int(paths.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
        })
    {
    }

private:
    DialogAutoAnswer::Scope _scope;
};

} // namespace

class TestMainWindowChatFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Uploads started in a chat.
    void chatUploadParameters_data();
    void chatUploadParameters();
    void attachmentMenu_data();
    void attachmentMenu();
    void uploadedFileSentUnderItsName();
    void takenNameSentUnderAFreeName_data();
    void takenNameSentUnderAFreeName();
    void takenFolderNameSentUnderAFreeName_data();
    void takenFolderNameSentUnderAFreeName();
    void folderSentOnceWhenItsGroupEnds();
    void uploadEndingInAnotherSessionReachesItsOwn();
    void uploadEndingAfterTheWindowReachesItsChat_data();
    void uploadEndingAfterTheWindowReachesItsChat();
    void droppedFilesGetATagEach();
    void dropGoesToTheChatOfTheDrop();
    void failedUploadShowsTheTip_data();
    void failedUploadShowsTheTip();
    // Cloud items picked for a chat.
    void pickedItemsSent_data();
    void pickedItemsSent();
    // The chat-upload button and its pop-up.
    void uploadCounterOnlyOnChatTab_data();
    void uploadCounterOnlyOnChatTab();
    void uploadCounterText();
    void uploadCounterCountsPendingUploads();
    void uploadPopupHidesAfterAWhile();
    void uploadPopupGoesWhenTheUploadsEnd();
    void uploadLineFollowsAResumedUpload();
    void uploadLineSaysAFailure_data();
    void uploadLineSaysAFailure();
    // Received files.
    void chatPicturePreview_data();
    void chatPicturePreview();
    void previewShowsItsOwnPicture_data();
    void previewShowsItsOwnPicture();
    void openWithOnAChatPicture();
    void saveToDiskDialogReplacedAndCopySent_data();
    void saveToDiskDialogReplacedAndCopySent();

private:
    // A window on the chat page, its discussion list loaded.
    std::unique_ptr<CircleDiskDialog> openChatPage();
    // Opens the one-to-one chat with lisi from the recent list, stored under that name first,
    // and waits for its first page.
    bool openLisi(CircleDiskDialog &window, const QString &name = QStringLiteral("lisi"));
    // Opens the discussion of that name from the discussion list and waits for its first page.
    bool openDiscussion(CircleDiskDialog &window, const QString &name);
    static bool waitForSession(CircleDiskDialog &window);
    static QVariantMap discussionRow(CircleDiskDialog &window, const QString &name);
    // The session is stored as a recent one at that time (seconds) or later.
    static bool storedSince(const QString &sessionId, qint64 seconds);

    // The messages stored in a chat, oldest first, as the devserver lists them to demo.
    QVariantList storedMessages(const QString &sessionId, bool discussion);
    // Demo's messages in that chat carrying an attachment of that name.
    QVariantList sentWithAttachment(const QString &sessionId, bool discussion, const QString &name);
    // The files at the top of demo's disk, by full name: {"file_md5", "file_version", "id"}.
    QMap<QString, QVariantMap> filesAtTheTop() { return listedIn(_syncDiskId, QStringLiteral("files")); }
    // The "files" or "folders" in that folder of demo's disk, by full name.
    QMap<QString, QVariantMap> listedIn(const QString &folderId, const QString &kind);

    IMUpLoadButton *uploadButton(CircleDiskDialog &window) { return window._ui->_upLoadQueueBtn; }
    // The failed uploads the line under the chat says there are, and whether it paints the
    // failure in red.
    static int lineFailures(IMUpLoadButton *button) { return button->property("failedCount").toInt(); }
    static bool linePaintsRed(IMUpLoadButton *button);
    static FileTransferTask craftedUpload(const QString &id, const QString &name, int state);
    // Previews that picture of demo's disk as a chat attachment and waits until it is shown.
    bool previewChatPicture(const QString &fileId, const QString &name, qint64 size);

    MainWindowTestKit _kit;
    std::unique_ptr<QTemporaryDir> _local;
    std::unique_ptr<CircleDiskDialog> _window;
    QString _syncDiskId;
    int _serial = 0;
};

void TestMainWindowChatFiles::initTestCase()
{
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    // The kit registers only the main window: these need the login's queue and chat objects.
    gAppRegisterTransferSessionObjects();
    gAppRegisterChatSessionObjects();
    FakeBrowserHost::install();
    QVERIFY(_kit.signIn());
    _syncDiskId = _kit.server().syncDiskOf(kDemo, kPassword);
    QVERIFY(!_syncDiskId.isEmpty());
}

void TestMainWindowChatFiles::init()
{
    _local = std::make_unique<QTemporaryDir>();
    QVERIFY(_local->isValid());
}

void TestMainWindowChatFiles::cleanup()
{
    _kit.server().admin(QStringLiteral("fault/clear"));
    _kit.server().printLogTailIfTestFailed();
    // Nothing of one test runs on into the next.
    if (FileTransferTaskQueue *queue = UserManager::sharedInstance()->transferTaskQueue()) {
        queue->cancelTasks([](const FileTransferTask &) { return true; });
        QTRY_VERIFY_WITH_TIMEOUT(!queue->hasRunningLoaders(), kWaitMs);
    }
    // A failed chat upload stays listed for its chat: the next test's chat starts with none.
    UserDatabase database;
    for (const FileTransferTask &task : database.chatUploadTasks(kLisiId))
        database.removeTransferTask(task);
    _window.reset();
    _local.reset();
}

void TestMainWindowChatFiles::cleanupTestCase()
{
    BrowserHost::setFactory({});
}

std::unique_ptr<CircleDiskDialog> TestMainWindowChatFiles::openChatPage()
{
    auto window = _kit.open({{QStringLiteral("page"), QStringLiteral("chat")}});
    if (!window)
        return window;
    DiscussionModel *discussions = window->_discussionModel;
    const bool loaded = discussions
        && QTest::qWaitFor([discussions] { return !discussions->isLoading() && discussions->rowCount() > 1; }, kWaitMs);
    if (!loaded)
        window.reset();
    return window;
}

bool TestMainWindowChatFiles::waitForSession(CircleDiskDialog &window)
{
    return window._sessionModel
        && QTest::qWaitFor([&window] { return !window._sessionModel->isBusy() && !window._loading; }, kWaitMs);
}

bool TestMainWindowChatFiles::openLisi(CircleDiskDialog &window, const QString &name)
{
    RecentSessionRecord record;
    record.session_id = kLisiId;
    record.session_name = name;
    record.update_time = quint32(QDateTime::currentSecsSinceEpoch());
    if (!UserDatabase().addSessions(record))
        return false;
    RecentSessionModel *recent = window._recentSessionModel;
    recent->reloadSessions();
    for (int row = 0; row < recent->rowCount(); ++row) {
        const QModelIndex index = recent->index(row, 0);
        if (index.data(ItemDataRole::RowId).toString() == kLisiId) {
            window.recentSessionClicked(index);
            return window._openSession.id == kLisiId && waitForSession(window);
        }
    }
    return false;
}

QVariantMap TestMainWindowChatFiles::discussionRow(CircleDiskDialog &window, const QString &name)
{
    DiscussionModel *discussions = window._discussionModel;
    for (int row = 1; row < discussions->rowCount(); ++row) {
        const QVariantMap map = discussions->index(row, 0).data(ItemDataRole::RowMap).toMap();
        if (map.value(QStringLiteral("name")).toString() == name)
            return map;
    }
    return {};
}

bool TestMainWindowChatFiles::openDiscussion(CircleDiskDialog &window, const QString &name)
{
    DiscussionModel *discussions = window._discussionModel;
    for (int row = 1; row < discussions->rowCount(); ++row) {
        const QModelIndex index = discussions->index(row, 0);
        if (index.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("name")).toString() == name) {
            window.discussViewClicked(index);
            return window._openSession.open && window._openSession.isDiscussion && waitForSession(window);
        }
    }
    return false;
}

bool TestMainWindowChatFiles::storedSince(const QString &sessionId, qint64 seconds)
{
    for (const RecentSessionRecord &record : UserDatabase().loadRecentSessions()) {
        if (record.session_id == sessionId)
            return record.update_time >= seconds;
    }
    return false;
}

QVariantList TestMainWindowChatFiles::storedMessages(const QString &sessionId, bool discussion)
{
    const QString path = discussion ? QStringLiteral("/pda/%1/discussion/%2?order_id=-1&page_size=100")
                                    : QStringLiteral("/pda/%1/message/user/%2?order_id=-1&page_size=100");
    return _kit.server()
        .signedJson("GET", path.arg(kUserId, sessionId), {}, kDemo, kPassword)
        .value(QStringLiteral("messages"))
        .toList();
}

QVariantList TestMainWindowChatFiles::sentWithAttachment(const QString &sessionId, bool discussion,
                                                         const QString &name)
{
    QVariantList found;
    for (const QVariant &entry : storedMessages(sessionId, discussion)) {
        const QVariantMap message = entry.toMap();
        if (message.value(QStringLiteral("from_user_id")).toString() != kUserId)
            continue;
        for (const QVariant &item : message.value(QStringLiteral("attachment")).toList()) {
            if (item.toMap().value(QStringLiteral("name")).toString() == name) {
                found.append(message);
                break;
            }
        }
    }
    return found;
}

QMap<QString, QVariantMap> TestMainWindowChatFiles::listedIn(const QString &folderId, const QString &kind)
{
    const QVariantMap reply = _kit.server().signedJson(
        "GET", QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(kUserId, folderId), {}, kDemo, kPassword);
    QMap<QString, QVariantMap> entries;
    const QVariantList listed = reply.value(QStringLiteral("my_disk")).toMap().value(kind).toList();
    for (const QVariant &value : listed) {
        const QVariantMap entry = value.toMap();
        const QString extension = entry.value(QStringLiteral("ext_type")).toString();
        entries.insert(entry.value(QStringLiteral("name")).toString()
                           + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension),
                       entry);
    }
    return entries;
}

FileTransferTask TestMainWindowChatFiles::craftedUpload(const QString &id, const QString &name, int state)
{
    FileTransferTask task;
    task.id = id;
    task.type = FileTransferTask::Upload;
    task.state = state;
    task.path = QStringLiteral("/home/demo/文档/") + name;
    task.uid = kLisiId;
    task.sessionid = kLisiId + QStringLiteral("|1700000000");
    task.cid = kOwnDisk;
    task.file_size = 1000;
    return task;
}

bool TestMainWindowChatFiles::linePaintsRed(IMUpLoadButton *button)
{
    const QImage image = button->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 180 && colour.green() < 110 && colour.blue() < 110)
                return true;
        }
    }
    return false;
}

bool TestMainWindowChatFiles::previewChatPicture(const QString &fileId, const QString &name, qint64 size)
{
    const QPointer<FilePreviewDialog> before = _window->_previewDialog;
    _window->filePreviewFromIMSlot(fileId, name, size, true);
    const auto shown = [&] {
        FilePreviewDialog *preview = _window->_previewDialog;
        return preview && preview != before && preview->form()->_stackedWidget->currentIndex() == 1
            && !preview->form()->_image_label->pixmap(Qt::ReturnByValue).isNull();
    };
    return QTest::qWaitFor(shown, kWaitMs);
}

// --- Uploads started in a chat ---

void TestMainWindowChatFiles::chatUploadParameters_data()
{
    QTest::addColumn<QString>("discussion"); // empty: the one-to-one chat with lisi
    QTest::addColumn<bool>("asCircleItems"); // the finished files are sent as the circle's
    QTest::newRow("one-to-one") << QString() << false;
    QTest::newRow("organisation discussion") << QString::fromUtf8(DemoAccounts::OrganisationDiscussionName) << true;
}

// One batch of chosen files: one tag for all, the session as owner, the session's circle (or
// the own disk when it has none); each file is sent into the chat once it is up.
void TestMainWindowChatFiles::chatUploadParameters()
{
    QFETCH(QString, discussion);
    QFETCH(bool, asCircleItems);
    _window = openChatPage();
    QVERIFY(_window);
    QString sessionId = kLisiId;
    QString circle = kOwnDisk;
    if (discussion.isEmpty()) {
        QVERIFY(openLisi(*_window));
    } else {
        const QVariantMap row = discussionRow(*_window, discussion);
        sessionId = row.value(QStringLiteral("id")).toString();
        circle = row.value(QStringLiteral("circle_id")).toString();
        QVERIFY(!circle.isEmpty());
        QVERIFY(circle != kOwnDisk);
        QVERIFY(openDiscussion(*_window, discussion));
    }
    QStringList paths;
    const QString serial = QString::number(++_serial);
    for (const QString &name : {QStringLiteral("甲 %1.txt"), QStringLiteral("乙 %1.txt"), QStringLiteral("丙 %1.txt")})
        paths << gTestWriteFile(_local->path(), name.arg(serial), name.toUtf8());
    QueueLog log;

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    {
        FilesChosen chosen(paths);
        _window->selectLocalFile();
    }
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    QCOMPARE(gAppChooserStartFolder(QStringLiteral("选择上传文件: ")), _local->path());
    QString tag;
    for (const QString &path : paths) {
        FileTransferTask task;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         task = log.first([&path](const FileTransferTask &t) {
                             return t.type == FileTransferTask::Upload && QDir::fromNativeSeparators(t.path) == path;
                         });
                         return task.type != -1;
                     },
                     kWaitMs),
                 qPrintable(path));
        QCOMPARE(task.uid, sessionId);
        QCOMPARE(task.cid, circle);
        QCOMPARE(task.target, int(circle == kOwnDisk ? FileTransfer::OwnDisk : FileTransfer::CircleDisk));
        QVERIFY(task.pid.isEmpty());
        if (tag.isEmpty())
            tag = task.sessionid;
        QCOMPARE(task.sessionid, tag);
    }
    QCOMPARE(tag.section(QLatin1Char('|'), 0, 0), sessionId);
    const qint64 seconds = tag.section(QLatin1Char('|'), 1).toLongLong();
    QVERIFY2(seconds >= before && seconds <= after, qPrintable(tag));
    // The chat is recorded as a recent session now, and selected.
    QVERIFY(storedSince(sessionId, before));
    QCOMPARE(_window->_recentSessionModel->currentSessionId(), sessionId);

    for (const QString &path : paths) {
        const FileTransferTask end = log.uploadEnd(QDir::toNativeSeparators(path));
        QVERIFY2(end.state == FileTransferTask::Done, qPrintable(path + QLatin1Char(' ') + end.error_desc));
        QVariantList sent;
        QTRY_COMPARE_WITH_TIMEOUT(
            (sent = sentWithAttachment(sessionId, !discussion.isEmpty(), QFileInfo(path).completeBaseName())).size(), 1,
            kWaitMs);
        const QVariantList items = sent.first().toMap().value(QStringLiteral("attachment")).toList();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().toMap().value(QStringLiteral("id")).toString(), end.rid);
        QCOMPARE(items.first().toMap().value(QStringLiteral("is_from_group")).toBool(), asCircleItems);
    }
}

void TestMainWindowChatFiles::attachmentMenu_data()
{
    QTest::addColumn<QString>("discussion"); // empty: the one-to-one chat with lisi
    QTest::addColumn<bool>("fourth");
    QTest::newRow("one-to-one") << QString() << false;
    QTest::newRow("type 0") << QString::fromUtf8(DemoAccounts::ProductDiscussionName) << false;
    QTest::newRow("type 10") << QString::fromUtf8(DemoAccounts::CircleDiscussionName) << true;
    QTest::newRow("type 11") << QString::fromUtf8(DemoAccounts::OrganisationDiscussionName) << true;
}

// The attachment menu offers the circle's files only in the discussions of a circle; that entry
// opens the cloud-file picker.
void TestMainWindowChatFiles::attachmentMenu()
{
    QFETCH(QString, discussion);
    QFETCH(bool, fourth);
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(discussion.isEmpty() ? openLisi(*_window) : openDiscussion(*_window, discussion));

    _window->showSelectMenu();
    QMenu *menu = nullptr;
    const auto menuShown = [&] {
        for (QMenu *shown : _window->findChildren<QMenu *>()) {
            if (shown->isVisible())
                menu = shown;
        }
        return menu != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(menuShown(), kWaitMs);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    QStringList expected{QStringLiteral("发送本地文件"), QStringLiteral("发送本地文件夹"), QStringLiteral("发送我的云盘文件")};
    if (fourth)
        expected << kMenuFourth;
    QCOMPARE(texts, expected);

    if (fourth) {
        DialogLog dialogs;
        menu->actions().last()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.shown.isEmpty(), kWaitMs);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("SelectCloudFileDialog:")),
                 qPrintable(dialogs.shown.first()));
    }
    menu->hide();
}

// A file's name is sent without its last extension, the extension apart.
void TestMainWindowChatFiles::uploadedFileSentUnderItsName()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString path = gTestWriteFile(_local->path(), QStringLiteral("report.final.docx"), "final report\n");
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;

    {
        FilesChosen chosen({path});
        _window->selectLocalFile();
    }
    const FileTransferTask end = log.uploadEnd(QDir::toNativeSeparators(path));
    QVERIFY2(end.state == FileTransferTask::Done, qPrintable(end.error_desc));
    QVERIFY(!end.rid.isEmpty());

    QVariantList sent;
    QTRY_VERIFY_WITH_TIMEOUT((sent = sentWithAttachment(kLisiId, false, QStringLiteral("report.final"))).size() == 1,
                             kWaitMs);
    const QVariantMap item = sent.first().toMap().value(QStringLiteral("attachment")).toList().first().toMap();
    QCOMPARE(item.value(QStringLiteral("id")).toString(), end.rid);
    QCOMPARE(item.value(QStringLiteral("type")).toString(), QStringLiteral("file"));
    QCOMPARE(item.value(QStringLiteral("ext_type")).toString(), QStringLiteral("docx"));
    QCOMPARE(item.value(QStringLiteral("is_from_group")).toBool(), false);
    const QStringList queries = _kit.server().requestQueries(kSendToUser);
    QCOMPARE(queries.size(), 1);
    const QMap<QString, QString> fields = fieldsOf(queries.first());
    QCOMPARE(fields.value(QStringLiteral("body.file_ids")), end.rid);
    QVERIFY(!fields.contains(QStringLiteral("body.group_file_ids")));
    // Sent into the open chat: its view shows the message.
    const QString sentId = sent.first().toMap().value(QStringLiteral("id")).toString();
    const auto shownInView = [&] {
        for (int row = 0; row < _window->_sessionModel->rowCount(); ++row) {
            if (_window->_sessionModel->rowAt(row).toMap().value(QStringLiteral("id")).toString() == sentId)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownInView(), kWaitMs);
}

void TestMainWindowChatFiles::takenNameSentUnderAFreeName_data()
{
    QTest::addColumn<QStringList>("atTheTop"); // files of demo's disk top ("%1": the row's serial)
    QTest::addColumn<QString>("sent");         // the local file's name
    QTest::addColumn<QString>("stored");       // its name on the disk; empty: nothing is sent
    const QString report = QStringLiteral("报告 %1.txt");
    QTest::newRow("name free") << QStringList() << report << report;
    QTest::newRow("name taken") << QStringList{report} << report << QStringLiteral("报告 %1 (1).txt");
    QTest::newRow("name and the first free name taken")
        << QStringList{report, QStringLiteral("报告 %1 (1).txt")} << report << QStringLiteral("报告 %1 (2).txt");
    QTest::newRow("taken in another letter case")
        << QStringList{QStringLiteral("Notes %1.TXT")} << QStringLiteral("notes %1.txt")
        << QStringLiteral("notes %1 (1).txt");
    QTest::newRow("the top cannot be listed") << QStringList{report} << report << QString();
}

// A file sent into a chat goes to the top of the own disk, where it never becomes a version of
// the user's own file: a taken name gives it a free one, and the chat names it so. When the top
// cannot be listed nothing is sent.
void TestMainWindowChatFiles::takenNameSentUnderAFreeName()
{
    QFETCH(QStringList, atTheTop);
    QFETCH(QString, sent);
    QFETCH(QString, stored);
    const QString serial = QString::number(++_serial);
    DevServerProcess &server = _kit.server();
    QMap<QString, QString> mine; // name: id
    for (const QString &name : atTheTop) {
        const QString id = server.addFileWithVersions(_syncDiskId, name.arg(serial), {"mine\n"});
        QVERIFY(!id.isEmpty());
        mine.insert(name.arg(serial), id);
    }
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QByteArray content = "sent into the chat " + serial.toUtf8();
    const QString contentMd5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    const QString path = gTestWriteFile(_local->path(), sent.arg(serial), content);
    if (stored.isEmpty()) {
        server.admin(QStringLiteral("fault"),
                     {{QStringLiteral("path"), QStringLiteral("/pda/%1/my_disk/*").arg(kUserId)},
                      {QStringLiteral("result"), 500},
                      {QStringLiteral("message"), QStringLiteral("服务器内部错误")}});
    }
    const auto clearFaults = qScopeGuard([&server] { server.admin(QStringLiteral("fault/clear")); });
    QVERIFY(server.resetRequestCounts());
    QueueLog log;

    {
        FilesChosen chosen({path});
        _window->selectLocalFile();
    }
    const FileTransferTask end = log.uploadEnd(QDir::toNativeSeparators(path));
    server.admin(QStringLiteral("fault/clear"));
    const QMap<QString, QVariantMap> top = filesAtTheTop();
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        QCOMPARE(top.value(it.key()).value(QStringLiteral("id")).toString(), it.value());
        QCOMPARE(top.value(it.key()).value(QStringLiteral("file_version")).toInt(), 1);
        QCOMPARE(top.value(it.key()).value(QStringLiteral("file_md5")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash("mine\n", QCryptographicHash::Md5).toHex()));
    }
    if (stored.isEmpty()) {
        QCOMPARE(end.state, int(FileTransferTask::Failed));
        QVERIFY2(end.error_desc.startsWith(QStringLiteral("无法读取目标文件夹")), qPrintable(end.error_desc));
        QCOMPARE(server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks")), 0);
        for (const QVariantMap &file : top)
            QVERIFY(file.value(QStringLiteral("file_md5")).toString() != contentMd5);
        return;
    }
    QVERIFY2(end.state == FileTransferTask::Done, qPrintable(end.error_desc));
    const QString name = stored.arg(serial);
    QCOMPARE(top.value(name).value(QStringLiteral("id")).toString(), end.rid);
    QCOMPARE(top.value(name).value(QStringLiteral("file_md5")).toString(), contentMd5);
    QVariantList messages;
    QTRY_VERIFY_WITH_TIMEOUT(
        (messages = sentWithAttachment(kLisiId, false, QFileInfo(name).completeBaseName())).size() == 1, kWaitMs);
    const QVariantMap item = messages.first().toMap().value(QStringLiteral("attachment")).toList().first().toMap();
    QCOMPARE(item.value(QStringLiteral("id")).toString(), end.rid);
}

void TestMainWindowChatFiles::takenFolderNameSentUnderAFreeName_data()
{
    QTest::addColumn<QStringList>("atTheTop"); // folders of demo's disk top ("%1": the row's serial)
    QTest::addColumn<bool>("empty");           // the sent folder holds nothing (else a file)
    QTest::addColumn<QString>("stored");       // its name on the disk; empty: nothing is sent
    const QString folder = QStringLiteral("资料 %1");
    QTest::newRow("name free") << QStringList() << false << folder;
    QTest::newRow("name taken") << QStringList{folder} << false << QStringLiteral("资料 %1 (1)");
    QTest::newRow("name and the first free name taken")
        << QStringList{folder, QStringLiteral("资料 %1 (1)")} << false << QStringLiteral("资料 %1 (2)");
    QTest::newRow("empty folder, name taken") << QStringList{folder} << true << QStringLiteral("资料 %1 (1)");
    QTest::newRow("the top cannot be listed") << QStringList{folder} << false << QString();
}

// A folder sent into a chat never merges into the user's folder of its name at the top of the
// own disk, where its files would become versions of the user's: it gets a free name, and the
// chat names it so. When the top cannot be listed nothing is sent.
void TestMainWindowChatFiles::takenFolderNameSentUnderAFreeName()
{
    QFETCH(QStringList, atTheTop);
    QFETCH(bool, empty);
    QFETCH(QString, stored);
    const QString serial = QString::number(++_serial);
    const QString inside = QStringLiteral("说明.txt");
    const QString mineMd5 = QString::fromLatin1(QCryptographicHash::hash("mine\n", QCryptographicHash::Md5).toHex());
    DevServerProcess &server = _kit.server();
    QMap<QString, QString> mine; // the user's file in each of his folders: folder name, file id
    for (const QString &name : atTheTop) {
        const QString folderId = server.addFolder(_syncDiskId, name.arg(serial));
        QVERIFY(!folderId.isEmpty());
        const QString fileId = server.addFileWithVersions(folderId, inside, {"mine\n"});
        QVERIFY(!fileId.isEmpty());
        mine.insert(name.arg(serial), fileId);
    }
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QByteArray content = "sent into the chat " + serial.toUtf8();
    const QString contentMd5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    const QString folder = _local->filePath(QStringLiteral("资料 %1").arg(serial));
    QVERIFY(empty ? QDir().mkpath(folder) : !gTestWriteFile(folder, inside, content).isEmpty());
    if (stored.isEmpty()) {
        server.admin(QStringLiteral("fault"),
                     {{QStringLiteral("path"), QStringLiteral("/pda/%1/my_disk/*").arg(kUserId)},
                      {QStringLiteral("result"), 500},
                      {QStringLiteral("message"), QStringLiteral("服务器内部错误")}});
    }
    const auto clearFaults = qScopeGuard([&server] { server.admin(QStringLiteral("fault/clear")); });
    QVERIFY(server.resetRequestCounts());

    DialogLog dialogs(folder);
    _window->selectLocalFolder();
    const auto checkMine = [&] {
        const QMap<QString, QVariantMap> folders = listedIn(_syncDiskId, QStringLiteral("folders"));
        for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
            const QVariantMap file = listedIn(folders.value(it.key()).value(QStringLiteral("id")).toString(),
                                              QStringLiteral("files"))
                                         .value(inside);
            QCOMPARE(file.value(QStringLiteral("id")).toString(), it.value());
            QCOMPARE(file.value(QStringLiteral("file_version")).toInt(), 1);
            QCOMPARE(file.value(QStringLiteral("file_md5")).toString(), mineMd5);
        }
    };
    if (stored.isEmpty()) {
        const QString refusal = QStringLiteral("无法读取目标文件夹，文件夹未发送：资料 %1").arg(serial);
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.shown.join(QLatin1Char('\n')).contains(refusal), kWaitMs);
        server.admin(QStringLiteral("fault/clear"));
        QCOMPARE(server.requestCount(QStringLiteral("POST /pda/{uid}/folders")), 0);
        checkMine();
        return;
    }
    const QString name = stored.arg(serial);
    QVariantList messages;
    QTRY_VERIFY_WITH_TIMEOUT((messages = sentWithAttachment(kLisiId, false, name)).size() == 1, kWaitMs);
    checkMine();
    if (QTest::currentTestFailed())
        return;
    const QVariantMap item = messages.first().toMap().value(QStringLiteral("attachment")).toList().first().toMap();
    const QString storedId = listedIn(_syncDiskId, QStringLiteral("folders")).value(name).value(QStringLiteral("id")).toString();
    QVERIFY(!storedId.isEmpty());
    QCOMPARE(item.value(QStringLiteral("id")).toString(), storedId);
    const QMap<QString, QVariantMap> files = listedIn(storedId, QStringLiteral("files"));
    QCOMPARE(files.size(), empty ? 0 : 1);
    if (!empty)
        QCOMPARE(files.value(inside).value(QStringLiteral("file_md5")).toString(), contentMd5);
}

// A folder is one message, sent when the last of its files has ended, also when one of them
// was cancelled.
void TestMainWindowChatFiles::folderSentOnceWhenItsGroupEnds()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString folderName = QStringLiteral("五个文件 %1").arg(++_serial);
    const QString folder = _local->filePath(folderName);
    for (int i = 1; i <= 5; ++i)
        QVERIFY(!gTestWriteFile(folder, QStringLiteral("%1.txt").arg(i), QByteArray::number(i) + "\n").isEmpty());
    // The blocks wait on the server a while, so one file can be cancelled before any is done.
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"delay_ms", 4000}});
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;

    {
        DialogLog chooser(folder);
        _window->selectLocalFolder();
    }
    const auto ofFolder = [](const FileTransferTask &task) {
        return task.type == FileTransferTask::Upload && !task.pid.isEmpty() && task.uid == kLisiId;
    };
    QSet<QString> ids;
    const auto allQueued = [&] {
        for (const FileTransferTask &task : log.tasks) {
            if (ofFolder(task))
                ids.insert(task.id);
        }
        return ids.size() == 5;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allQueued(), kWaitMs);
    FileTransferTask cancelled;
    for (const FileTransferTask &task : log.tasks) {
        if (ofFolder(task) && !hasEnded(task) && task.path.endsWith(QStringLiteral("3.txt")))
            cancelled = task;
    }
    QVERIFY(!cancelled.id.isEmpty());
    QVERIFY(UserManager::sharedInstance()->transferTaskQueue()->cancelTask(cancelled));
    _kit.server().admin(QStringLiteral("fault/clear"));

    // Every file has ended: four done, one cancelled.
    const auto allEnded = [&] {
            QHash<QString, int> ends;
            for (const FileTransferTask &task : log.tasks) {
                if (ofFolder(task) && FileTransferTask::isFinishedState(task.state))
                    ends.insert(task.id, task.state);
            }
            return ends.size() == 5 && ends.value(cancelled.id) == FileTransferTask::Cancelled
                && ends.keys(FileTransferTask::Done).size() == 4;
        };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), kWaitMs);
    QVariantList sent;
    QTRY_VERIFY_WITH_TIMEOUT(!(sent = sentWithAttachment(kLisiId, false, folderName)).isEmpty(), kWaitMs);
    // Nothing more comes after it.
    QTest::qWait(500);
    QCOMPARE(sentWithAttachment(kLisiId, false, folderName).size(), 1);
    QCOMPARE(_kit.server().requestCount(kSendToUser), 1);
    const QVariantList items = sent.first().toMap().value(QStringLiteral("attachment")).toList();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toMap().value(QStringLiteral("type")).toString(), QStringLiteral("folder"));
    QCOMPARE(items.first().toMap().value(QStringLiteral("folder_remote_id")).toString(), _syncDiskId);
}

// An upload that ends while another chat is open goes into the chat it was started in; the chat
// on screen gets no row of it.
void TestMainWindowChatFiles::uploadEndingInAnotherSessionReachesItsOwn()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString name = QStringLiteral("别的会话 %1.txt").arg(++_serial);
    const QString path = gTestWriteFile(_local->path(), name, "elsewhere\n");
    FileTransferTaskQueue *queue = UserManager::sharedInstance()->transferTaskQueue();
    // The upload is held until the other chat is open.
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"delay_ms", 600000}});
    QueueLog log;
    {
        FilesChosen chosen({path});
        _window->selectLocalFile();
    }
    const auto ofFile = [&path](const FileTransferTask &task) {
        return task.type == FileTransferTask::Upload && QDir::fromNativeSeparators(task.path) == path;
    };
    FileTransferTask running;
    QVERIFY(QTest::qWaitFor(
        [&] {
            running = log.first([&](const FileTransferTask &task) {
                return ofFile(task) && task.state == FileTransferTask::Running;
            });
            return running.type != -1;
        },
        kWaitMs));
    QVERIFY(queue->pauseTask(running));
    const auto reached = [&](int state) {
        return log.first([&](const FileTransferTask &task) { return ofFile(task) && task.state == state; }).type != -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reached(FileTransferTask::Paused), kWaitMs);
    _kit.server().admin(QStringLiteral("fault/clear"));

    const QString other = QString::fromUtf8(DemoAccounts::ProductDiscussionName);
    QVERIFY(openDiscussion(*_window, other));
    const QString otherId = _window->_openSession.id;
    SessionModel *shown = _window->_sessionModel;
    const int rows = shown->rowCount();
    QVERIFY(_kit.server().resetRequestCounts());

    const FileTransferTask paused = UserDatabase().getTaskById(running.id);
    QCOMPARE(paused.id, running.id);
    QVERIFY(queue->resumeTask(paused));
    const FileTransferTask end = log.end([&](const FileTransferTask &task) {
        return ofFile(task) && task.state != FileTransferTask::Paused;
    });
    QVERIFY2(end.state == FileTransferTask::Done, qPrintable(end.error_desc));
    const QString baseName = name.left(name.lastIndexOf(QLatin1Char('.')));
    QTRY_COMPARE_WITH_TIMEOUT(sentWithAttachment(kLisiId, false, baseName).size(), 1, kWaitMs);
    ChatUploadSender *sender = ChatUploadSender::ofSession();
    QVERIFY(sender);
    QTRY_VERIFY_WITH_TIMEOUT(sender->sendOnlyModel(kLisiId) && !sender->sendOnlyModel(kLisiId)->isBusy(), kWaitMs);
    QCOMPARE(_kit.server().requestCount(kSendToDiscussion), 0);
    QCOMPARE(_window->_openSession.id, otherId);
    QCOMPARE(_window->_sessionModel, shown);
    QCOMPARE(shown->rowCount(), rows);
    QVERIFY(sentWithAttachment(otherId, true, baseName).isEmpty());
}

void TestMainWindowChatFiles::uploadEndingAfterTheWindowReachesItsChat_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("a file") << false;
    QTest::newRow("a folder still making its folders") << true;
}

// The window a file or folder was sent from closes before its upload ends: the message goes
// into its chat all the same.
void TestMainWindowChatFiles::uploadEndingAfterTheWindowReachesItsChat()
{
    QFETCH(bool, folder);

    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString name = QStringLiteral("关窗以后 %1").arg(++_serial);
    const QString path = folder ? _local->filePath(name) : gTestWriteFile(_local->path(), name + ".txt", "later\n");
    if (folder) {
        QVERIFY(!gTestWriteFile(path, QStringLiteral("一.txt"), "one\n").isEmpty());
        QVERIFY(!gTestWriteFile(path, QStringLiteral("子/二.txt"), "two\n").isEmpty());
    }
    // The server holds the file's upload (the folder's tree) until the window is gone.
    const QString held = folder ? QStringLiteral("POST /pda/{uid}/folders")
                                : QStringLiteral("POST /pda/{uid}/fcommon/upload/{upload}/{n}");
    QVERIFY(_kit.server()
                .admin(QStringLiteral("fault"),
                       {{"path", folder ? QStringLiteral("/pda/%1/folders").arg(kUserId)
                                        : QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                        {"method", "POST"},
                        {"delay_ms", 3000},
                        {"times", 1}})
                .contains(QStringLiteral("id")));
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;
    if (folder) {
        DialogLog chooser(path);
        _window->selectLocalFolder();
    } else {
        FilesChosen chosen({path});
        _window->selectLocalFile();
    }
    QTRY_VERIFY_WITH_TIMEOUT(_kit.server().requestCount(held) >= 1, kWaitMs);
    _window->close();
    _window.reset();

    const auto ended = [&](const QString &file) {
        return log.uploadEnd(QDir::toNativeSeparators(file)).state == FileTransferTask::Done;
    };
    if (folder) {
        QVERIFY(ended(QDir(path).filePath(QStringLiteral("一.txt"))));
        QVERIFY(ended(QDir(path).filePath(QStringLiteral("子/二.txt"))));
    } else {
        QVERIFY(ended(path));
    }
    QTRY_COMPARE_WITH_TIMEOUT(sentWithAttachment(kLisiId, false, name).size(), 1, kWaitMs);
}

// Dropped items get a tag each, a second apart; a session map without a circle uploads to the
// own disk.
void TestMainWindowChatFiles::droppedFilesGetATagEach()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString first = gTestWriteFile(_local->path(), QStringLiteral("拖入一 %1.txt").arg(++_serial), "1\n");
    const QString second = gTestWriteFile(_local->path(), QStringLiteral("拖入二 %1.txt").arg(_serial), "2\n");
    QueueLog log;

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    _window->uploadDroppedToChat({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}, kLisiId,
                                 {{QStringLiteral("id"), kLisiId}, {QStringLiteral("name"), QStringLiteral("lisi")}});
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const FileTransferTask one = log.uploadEnd(QDir::toNativeSeparators(first));
    const FileTransferTask two = log.uploadEnd(QDir::toNativeSeparators(second));
    for (const FileTransferTask &task : {one, two}) {
        QCOMPARE(task.cid, kOwnDisk);
        QCOMPARE(task.uid, kLisiId);
        QCOMPARE(task.target, int(FileTransfer::OwnDisk));
        QCOMPARE(task.sessionid.section(QLatin1Char('|'), 0, 0), kLisiId);
    }
    const qint64 t = one.sessionid.section(QLatin1Char('|'), 1).toLongLong();
    QVERIFY2(t >= before && t <= after, qPrintable(one.sessionid));
    QCOMPARE(two.sessionid, QStringLiteral("%1|%2").arg(kLisiId).arg(t + 1));
    QVERIFY2(one.state == FileTransferTask::Done, qPrintable(one.error_desc));
    QVERIFY2(two.state == FileTransferTask::Done, qPrintable(two.error_desc));
    // Each is a message of its own.
    for (const QString &path : {first, second}) {
        const QString base = QFileInfo(path).completeBaseName();
        QTRY_COMPARE_WITH_TIMEOUT(sentWithAttachment(kLisiId, false, base).size(), 1, kWaitMs);
    }
}

// Files dropped on the chat go to the chat open at the drop, whatever opens while their ghost
// flies.
void TestMainWindowChatFiles::dropGoesToTheChatOfTheDrop()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString dropped = gTestWriteFile(_local->path(), QStringLiteral("拖到聊天 %1.txt").arg(++_serial), "d\n");
    QueueLog log;

    _window->_droppedUrls = {QUrl::fromLocalFile(dropped)};
    _window->_dragAnimPos = QPoint(20, 20);
    _window->startToUploadFromIM();
    QVERIFY(_window->_chatFlight.has_value());
    QVERIFY(openDiscussion(*_window, QString::fromUtf8(DemoAccounts::OrganisationDiscussionName)));

    const FileTransferTask task = log.uploadEnd(QDir::toNativeSeparators(dropped));
    QCOMPARE(task.uid, kLisiId);
    QCOMPARE(task.sessionid.section(QLatin1Char('|'), 0, 0), kLisiId);
    QCOMPARE(task.cid, kOwnDisk);
    QVERIFY2(task.state == FileTransferTask::Done, qPrintable(task.error_desc));
    QTRY_COMPARE_WITH_TIMEOUT(sentWithAttachment(kLisiId, false, QFileInfo(dropped).completeBaseName()).size(), 1,
                              kWaitMs);
}

void TestMainWindowChatFiles::failedUploadShowsTheTip_data()
{
    QTest::addColumn<bool>("leftTheChat"); // the user went to the cloud disk before the upload failed
    QTest::newRow("over the chat") << false;
    QTest::newRow("on the cloud disk") << true;
}

// A chat upload that fails says so at once, as any other upload does, where the user looks.
void TestMainWindowChatFiles::failedUploadShowsTheTip()
{
    QFETCH(bool, leftTheChat);
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString name = QStringLiteral("传不上去 %1.txt").arg(++_serial);
    const QString path = gTestWriteFile(_local->path(), name,
                                        (name + QDateTime::currentDateTime().toString(Qt::ISODateWithMs)).toUtf8());
    // Refused after a while, so the user can leave the chat first.
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"delay_ms", 1000},
                                                  {"result", 5000}});
    QueueLog log;

    {
        FilesChosen chosen({path});
        _window->selectLocalFile();
    }
    if (leftTheChat)
        MainWindowTestKit::titleBar(*_window)->ui->cloudDiskButton->click();
    const FileTransferTask end = log.uploadEnd(QDir::toNativeSeparators(path));
    QCOMPARE(end.state, int(FileTransferTask::Failed));
    auto *chatTip = _window->_ui->_chatTableView->findChild<ActionResultTip *>(QStringLiteral("_actionResultTip"));
    QVERIFY(chatTip);
    ActionResultTip *shown = leftTheChat ? _window->_actionResultTip : chatTip;
    QTRY_COMPARE_WITH_TIMEOUT(shown->text(), QStringLiteral("上传\"%1\"失败").arg(name), kWaitMs);
    QVERIFY(shown->isVisible());
}

// --- Cloud items picked for a chat ---

void TestMainWindowChatFiles::pickedItemsSent_data()
{
    QTest::addColumn<QString>("discussion"); // empty: the one-to-one chat with lisi
    QTest::addColumn<int>("pickerKind");     // 3 my disk, 2 a circle's
    QTest::addColumn<bool>("asCircleItems"); // sent under the "group_" keys

    const QString organisation = QString::fromUtf8(DemoAccounts::OrganisationDiscussionName);
    QTest::newRow("one-to-one, my disk") << QString() << 3 << false;
    QTest::newRow("one-to-one, circle picker") << QString() << 2 << false;
    QTest::newRow("type 11, circle picker") << organisation << 2 << true;
    QTest::newRow("type 11, my disk") << organisation << 3 << false;
}

// What the picker hands over goes out under the keys of its kind in discussions; a one-to-one
// chat always sends the own-disk keys.
void TestMainWindowChatFiles::pickedItemsSent()
{
    QFETCH(QString, discussion);
    QFETCH(int, pickerKind);
    QFETCH(bool, asCircleItems);
    _window = openChatPage();
    QVERIFY(_window);

    // A file and a folder of the picker's source: my disk, or 产品部's circle.
    QString parent = _syncDiskId;
    if (pickerKind == 2) {
        const QVariantMap organisation =
            discussionRow(*_window, QString::fromUtf8(DemoAccounts::OrganisationDiscussionName));
        // The circle's root: the parent of 设计稿, which lisi sent into its discussion.
        for (const QVariant &entry : storedMessages(organisation.value(QStringLiteral("id")).toString(), true)) {
            for (const QVariant &item : entry.toMap().value(QStringLiteral("attachment")).toList()) {
                if (item.toMap().value(QStringLiteral("name")).toString() == QStringLiteral("设计稿"))
                    parent = item.toMap().value(QStringLiteral("folder_remote_id")).toString();
            }
        }
        QVERIFY(parent != _syncDiskId);
    }
    const QString tag = QString::number(++_serial);
    const QString folderName = QStringLiteral("挑选的文件夹 %1").arg(tag);
    const QString fileName = QStringLiteral("挑选的文件 %1.txt").arg(tag);
    const QString folderId = _kit.server().addFolder(parent, folderName);
    const QString fileId = _kit.server().addFileWithVersions(parent, fileName, {"picked\n"});
    QVERIFY(!folderId.isEmpty());
    QVERIFY(!fileId.isEmpty());

    QString sessionId = kLisiId;
    if (discussion.isEmpty()) {
        QVERIFY(openLisi(*_window));
    } else {
        QVERIFY(openDiscussion(*_window, discussion));
        sessionId = _window->_openSession.id;
    }
    QVERIFY(_kit.server().resetRequestCounts());
    const qint64 sentAt = QDateTime::currentSecsSinceEpoch();

    const QVariantList folders{QVariantMap{{"id", folderId}, {"name", folderName}, {"type", "folder"}}};
    const QVariantList files{QVariantMap{{"id", fileId}, {"name", fileName}, {"type", "file"}}};
    _window->sendSelectedItems(pickerKind, folders, files);

    const QString route = discussion.isEmpty() ? kSendToUser : kSendToDiscussion;
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(route), 1, kWaitMs);
    const QMap<QString, QString> fields = fieldsOf(_kit.server().requestQueries(route).first());
    const QString used = asCircleItems ? QStringLiteral("body.group_") : QStringLiteral("body.");
    const QString unused = asCircleItems ? QStringLiteral("body.") : QStringLiteral("body.group_");
    QCOMPARE(fields.value(used + QStringLiteral("file_ids")), fileId);
    QCOMPARE(fields.value(used + QStringLiteral("folder_ids")), folderId);
    QVERIFY(!fields.contains(unused + QStringLiteral("file_ids")));
    QVERIFY(!fields.contains(unused + QStringLiteral("folder_ids")));

    // Stored as one message holding both, marked as the circle's or not.
    QVariantList sent;
    QTRY_COMPARE_WITH_TIMEOUT((sent = sentWithAttachment(sessionId, !discussion.isEmpty(), folderName)).size(), 1,
                              kWaitMs);
    QStringList ids;
    for (const QVariant &item : sent.first().toMap().value(QStringLiteral("attachment")).toList()) {
        ids << item.toMap().value(QStringLiteral("id")).toString();
        QCOMPARE(item.toMap().value(QStringLiteral("is_from_group")).toBool(), asCircleItems);
    }
    ids.sort();
    QStringList expected{fileId, folderId};
    expected.sort();
    QCOMPARE(ids, expected);
    // The chat is recorded as a recent session now.
    QVERIFY(storedSince(sessionId, sentAt));
}

// --- The chat-upload button and its pop-up ---

void TestMainWindowChatFiles::uploadCounterOnlyOnChatTab_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("counted");
    QTest::newRow("chat tab") << "chat" << true;
    QTest::newRow("recent files tab") << "recentFiles" << false;
    QTest::newRow("cloud page") << "cloud" << false;
}

// The chat uploads are counted only while the chat page shows its chat tab.
void TestMainWindowChatFiles::uploadCounterOnlyOnChatTab()
{
    QFETCH(QString, shown);
    QFETCH(bool, counted);
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    IMUpLoadButton *button = uploadButton(*_window);
    QVERIFY(button->isHidden());
    if (shown == QLatin1String("recentFiles"))
        _window->recentFileBtnClicked();
    else if (shown == QLatin1String("cloud"))
        _window->cloudDiskBtnClicked();

    emit button->uploadFileFromChat(craftedUpload(QStringLiteral("任务一"), QStringLiteral("一.txt"), FileTransferTask::Running));

    QCOMPARE(button->uploadCount(), counted ? 1 : 0);
    QCOMPARE(_window->_chatUploadDialog->taskCount(), counted ? 1 : 0);
    QCOMPARE(!button->isHidden(), counted);
    QCOMPARE(_window->_chatUploadDialog->isVisible(), counted);
}

// The button names the upload reported last, elided, with the uploads done and counted; an
// upload already listed is not counted again; once nothing is listed it goes.
void TestMainWindowChatFiles::uploadCounterText()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    IMUpLoadButton *button = uploadButton(*_window);
    const auto shownName = [button](const QString &name) {
        return button->fontMetrics().elidedText(name, Qt::ElideRight, 170);
    };
    const QString longName = QStringLiteral("二零二四年第四季度华东区域销售业绩与市场推广活动总结报告最终版.docx");
    QVERIFY(shownName(longName) != longName);
    const FileTransferTask first = craftedUpload(QStringLiteral("任务一"), QStringLiteral("短.txt"), FileTransferTask::Running);
    const FileTransferTask second = craftedUpload(QStringLiteral("任务二"), longName, FileTransferTask::Running);

    emit button->uploadFileFromChat(first);
    QCOMPARE(button->text(), QStringLiteral("短.txt  0/1"));
    emit button->uploadFileFromChat(second);
    QCOMPARE(button->text(), shownName(longName) + QStringLiteral("  0/2"));
    QCOMPARE(button->uploadCount(), 2);
    // Reported again while it runs: known, not counted again.
    emit button->uploadFileFromChat(first);
    QCOMPARE(button->uploadCount(), 2);
    QCOMPARE(button->text(), QStringLiteral("短.txt  0/2"));

    // The pop-up drops the first once it is done; the button then counts it as done.
    FileTransferTask done = first;
    done.state = FileTransferTask::Done;
    _window->_chatUploadDialog->fileTransferring(done);
    QCOMPARE(_window->_chatUploadDialog->taskCount(), 1);
    emit button->uploadFileFromChat(done);
    QCOMPARE(button->uploadCount(), 2);
    QCOMPARE(button->text(), QStringLiteral("短.txt  1/2"));
    QVERIFY(button->isVisible());

    // Another session's list (none) replaces the pop-up's rows: a known report then finds none.
    _window->_chatUploadDialog->resetTasks({});
    FileTransferTask secondDone = second;
    secondDone.state = FileTransferTask::Done;
    emit button->uploadFileFromChat(secondDone);
    QVERIFY(!button->isVisible());
    QCOMPARE(button->uploadCount(), 0);
    QCOMPARE(button->text(), kUploadList);
}

// Uploads still pending when the chat opens are listed and counted as started, so the next one
// never shows a negative number done.
void TestMainWindowChatFiles::uploadCounterCountsPendingUploads()
{
    FileTransferTask pending = craftedUpload(QStringLiteral("任务旧"), QStringLiteral("旧.txt"), FileTransferTask::Paused);
    pending.id = FileTransferTask::newTaskId();
    QVERIFY(UserDatabase().insertTransferTask(pending));
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    IMUpLoadButton *button = uploadButton(*_window);
    QVERIFY(button->isVisible());
    QCOMPARE(_window->_chatUploadDialog->taskCount(), 1);
    QCOMPARE(button->uploadCount(), 1);

    emit button->uploadFileFromChat(craftedUpload(QStringLiteral("任务新"), QStringLiteral("新.txt"), FileTransferTask::Running));
    QCOMPARE(button->text(), QStringLiteral("新.txt  0/2"));
}

// A new upload shows the pop-up beside the button, which hides again after three seconds.
void TestMainWindowChatFiles::uploadPopupHidesAfterAWhile()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    IMUpLoadButton *button = uploadButton(*_window);
    ChatUpLoadDlg *popup = _window->_chatUploadDialog;
    QVERIFY(!popup->isVisible());

    QElapsedTimer shownFor;
    shownFor.start();
    emit button->uploadFileFromChat(craftedUpload(QStringLiteral("任务一"), QStringLiteral("一.txt"), FileTransferTask::Running));
    QVERIFY(popup->isVisible());
    // Its bottom 35 px below the button's top-right corner, its right edge 40 px right of it but
    // never beyond the session area, so the window's frame never cuts it.
    const QPoint corner = button->mapTo(_window.get(), button->rect().topRight());
    QWidget *area = _window->_ui->_sessioncStackedWidget;
    const int areaRight = area->mapTo(_window.get(), QPoint(0, 0)).x() + area->width();
    QCOMPARE(popup->pos() + QPoint(popup->width(), popup->height()),
             QPoint(qMin(corner.x() + 40, areaRight), corner.y() + 35));
    QVERIFY(popup->geometry().right() < areaRight);
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), kWaitMs);
    // Not at once: a coarse timer may fire a few percent early, never this early.
    QVERIFY2(shownFor.elapsed() >= 2500, qPrintable(QString::number(shownFor.elapsed())));
    // The button stays: only the pop-up goes.
    QVERIFY(button->isVisible());
    QCOMPARE(button->uploadCount(), 1);
}

// Local files sent while the pointer rests where the pop-up appears: it lists them while they
// run and goes when they have ended, not left behind as an empty box.
void TestMainWindowChatFiles::uploadPopupGoesWhenTheUploadsEnd()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    ChatUpLoadDlg *popup = _window->_chatUploadDialog;
    // Contents the server has not seen, so each upload posts its block.
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    const QStringList paths{gTestWriteFile(_local->path(), QStringLiteral("弹出一 %1.txt").arg(++_serial), "1 " + stamp),
                            gTestWriteFile(_local->path(), QStringLiteral("弹出二 %1.txt").arg(_serial), "2 " + stamp)};
    // The blocks wait on the server a while, so the uploads are seen running.
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"delay_ms", 1500}});
    QueueLog log;

    {
        FilesChosen chosen(paths);
        _window->selectLocalFile();
    }
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), kWaitMs);
    QVERIFY(popup->model()->rowCount() > 0);
    // It appeared under the pointer.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(popup, &enter);
    for (const QString &path : paths)
        QCOMPARE(log.uploadEnd(QDir::toNativeSeparators(path)).state, int(FileTransferTask::Done));
    QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), kWaitMs);
    QCOMPARE(popup->model()->rowCount(), 0);
}

// An upload the server refused stays listed, saying why, until it is resumed from its row; the
// line under the chat counts each upload done as it ends and goes once none is left, also for
// the uploads sent after it.
void TestMainWindowChatFiles::uploadLineFollowsAResumedUpload()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    IMUpLoadButton *button = uploadButton(*_window);
    ChatUpLoadDlg *popup = _window->_chatUploadDialog;
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    const QString refused = gTestWriteFile(_local->path(), QStringLiteral("c3-%1.bin").arg(++_serial), "c3 " + stamp);
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"result", 5000},
                                                  {"message", QStringLiteral("服务器暂不接收")},
                                                  {"times", 1}});
    QueueLog log;
    {
        FilesChosen chosen({refused});
        _window->selectLocalFile();
    }
    QCOMPARE(log.uploadEnd(QDir::toNativeSeparators(refused)).state, int(FileTransferTask::Failed));
    QVERIFY(button->isVisible());
    QCOMPARE(popup->model()->rowCount(), 1);
    // What the row says, in full (a long reason is cut in the row, whole in its tool tip).
    const auto rowSays = [popup] {
        auto *said = popup->findChild<IMUploadSpeedLabel *>();
        if (!said)
            return QString();
        QTextDocument tip;
        tip.setHtml(said->toolTip());
        return said->toolTip().isEmpty() ? said->text() : tip.toPlainText();
    };
    QCOMPARE(rowSays(), QStringLiteral("失败：服务器暂不接收"));
    // Still so once the pop-up was shown again.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(button, &enter);
    QVERIFY(popup->isVisible());
    QCOMPARE(rowSays(), QStringLiteral("失败：服务器暂不接收"));

    const auto doneFor = [&log](const QString &path) {
        return log.first([&path](const FileTransferTask &task) {
                   return task.path == QDir::toNativeSeparators(path) && task.state == FileTransferTask::Done;
               }).type != -1;
    };
    auto *resume = popup->findChild<IMPauseButton *>();
    QVERIFY(resume);
    QCOMPARE(resume->state(), int(FileTransferTask::Failed));
    resume->click();
    QTRY_VERIFY_WITH_TIMEOUT(doneFor(refused), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!button->isVisible(), kWaitMs);
    QCOMPARE(button->text(), kUploadList);
    QCOMPARE(popup->model()->rowCount(), 0);

    // Two more, the blocks held a while: the line counts the first to end, then goes.
    const QStringList paths{gTestWriteFile(_local->path(), QStringLiteral("甲 %1.txt").arg(_serial), "a " + stamp),
                            gTestWriteFile(_local->path(), QStringLiteral("乙 %1.txt").arg(_serial), "b " + stamp)};
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"delay_ms", 1500}});
    {
        FilesChosen chosen(paths);
        _window->selectLocalFile();
    }
    QTRY_VERIFY_WITH_TIMEOUT(doneFor(paths.at(0)) || doneFor(paths.at(1)), kWaitMs);
    if (!(doneFor(paths.at(0)) && doneFor(paths.at(1))))
        QVERIFY2(button->isVisible() && button->text().endsWith(QStringLiteral("  1/2")), qPrintable(button->text()));
    QTRY_VERIFY_WITH_TIMEOUT(doneFor(paths.at(0)) && doneFor(paths.at(1)), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!button->isVisible(), kWaitMs);
    QCOMPARE(button->text(), kUploadList);
}

void TestMainWindowChatFiles::uploadLineSaysAFailure_data()
{
    QTest::addColumn<bool>("resumed");  // else its row is removed from the pop-up
    QTest::addColumn<bool>("reopened"); // the chat was opened again in a new window since
    QTest::newRow("resumed from its row") << true << false;
    QTest::newRow("removed from the pop-up") << false << false;
    QTest::newRow("listed when the chat opens, resumed") << true << true;
}

// A failed chat upload is told on the line under the chat, the pop-up closed, as long as it is
// failed; the line opens the pop-up, whose row can resume or remove it.
void TestMainWindowChatFiles::uploadLineSaysAFailure()
{
    QFETCH(bool, resumed);
    QFETCH(bool, reopened);
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString name = QStringLiteral("聊天附件 %1.bin").arg(++_serial);
    const QString path = gTestWriteFile(_local->path(), name, (name + QDateTime::currentDateTime().toString(Qt::ISODateWithMs)).toUtf8());
    _kit.server().admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId)},
                                                  {"method", "POST"},
                                                  {"result", 5000},
                                                  {"message", QStringLiteral("存储服务暂不可用")},
                                                  {"times", 1}});
    QueueLog log;
    {
        FilesChosen chosen({path});
        _window->selectLocalFile();
    }
    QCOMPARE(log.uploadEnd(QDir::toNativeSeparators(path)).state, int(FileTransferTask::Failed));
    if (reopened) {
        _window.reset();
        _window = openChatPage();
        QVERIFY(_window);
        QVERIFY(openLisi(*_window));
    }
    IMUpLoadButton *button = uploadButton(*_window);
    ChatUpLoadDlg *popup = _window->_chatUploadDialog;
    // Another upload listed beside it: the line stays once the failed one is gone.
    emit button->uploadFileFromChat(craftedUpload(QStringLiteral("任务旁"), QStringLiteral("旁.txt"), FileTransferTask::Paused));
    popup->hide();

    QVERIFY(button->isVisible());
    QCOMPARE(lineFailures(button), 1);
    QVERIFY(linePaintsRed(button));
    button->click();
    QVERIFY(popup->isVisible());

    // The failed row's own buttons, not those of the upload beside it.
    QWidget *failedRow = nullptr;
    for (QPushButton *remove : popup->findChildren<QPushButton *>(QStringLiteral("removeButton"))) {
        if (remove->property("rowKey").toString() != QStringLiteral("任务旁"))
            failedRow = remove->parentWidget();
    }
    QVERIFY(failedRow);
    if (resumed) {
        auto *resume = failedRow->findChild<IMPauseButton *>();
        QVERIFY(resume);
        QCOMPARE(resume->state(), int(FileTransferTask::Failed));
        resume->click();
    } else {
        failedRow->findChild<QPushButton *>(QStringLiteral("removeButton"))->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(lineFailures(button), 0, kWaitMs);
    QVERIFY(!linePaintsRed(button));
    // The upload beside it is left, and the line with it.
    QTRY_COMPARE_WITH_TIMEOUT(popup->model()->rowCount(), 1, kWaitMs);
    QVERIFY(button->isVisible());
}

// --- Received files ---

void TestMainWindowChatFiles::chatPicturePreview_data()
{
    QTest::addColumn<QString>("sessionName");
    QTest::addColumn<QString>("fileName");
    // "local": already in the preview folder; "server": on demo's disk; "gone": nowhere; "": none
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("previewed");

    QTest::newRow("already in the preview folder") << "lisi" << "已有的图片.png" << "local" << true;
    QTest::newRow("downloaded first") << "lisi" << "待下载的图片.png" << "server" << true;
    QTest::newRow("no longer on the server") << "lisi" << "删掉的图片.png" << "gone" << false;
    QTest::newRow("session name ..") << ".." << "图片.png" << "" << false;
    QTest::newRow("session name with a separator") << "a/b" << "图片.png" << "" << false;
    QTest::newRow("file name with ..") << "lisi" << "../逃出去.png" << "" << false;
    QTest::newRow("file name with a separator") << "lisi" << "子/图片.png" << "" << false;
}

// A chat picture is previewed from its id's folder in the session's folder of the preview folder,
// downloaded there when missing; names that would lead out of that folder are refused.
void TestMainWindowChatFiles::chatPicturePreview()
{
    QFETCH(QString, sessionName);
    QFETCH(QString, fileName);
    QFETCH(QString, source);
    QFETCH(bool, previewed);
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window, sessionName));
    QCOMPARE(_window->_openSession.map.value(QStringLiteral("name")).toString(), sessionName);
    const QString previewDir = UserManager::sharedInstance()->currentUser()->previewDir();
    QVERIFY(!previewDir.isEmpty());
    const QByteArray picture = pngBytes(QColor(QStringLiteral("#3a7bd5")));

    QString fileId = QStringLiteral("987654");
    if (source == QLatin1String("local") || source == QLatin1String("server")) {
        fileId = _kit.server().addFileWithVersions(_syncDiskId, QStringLiteral("%1-%2").arg(++_serial).arg(fileName),
                                                   {picture});
        QVERIFY(!fileId.isEmpty());
    }
    // The copy of a file is kept under its id and version.
    const QString copyFolder =
        previewDir + QLatin1Char('/') + sessionName + QLatin1Char('/') + fileId + QStringLiteral("/1");
    if (source == QLatin1String("local")) {
        QVERIFY(QDir().mkpath(copyFolder));
        QVERIFY(!gTestWriteFile(copyFolder, fileName, picture).isEmpty());
    }
    // Whatever would be written outside, one folder up.
    const QString escaped = QDir::cleanPath(previewDir + QStringLiteral("/../逃出去.png"));
    QFile::remove(escaped);
    QVERIFY(_kit.server().resetRequestCounts());
    QueueLog log;
    MessageRecorder boxes;

    _window->filePreviewFromIMSlot(fileId, fileName, picture.size(), true);

    if (source == QLatin1String("server")) {
        const FileTransferTask end = log.downloadEnd(fileId);
        QCOMPARE(end.state, int(FileTransferTask::Done));
        QCOMPARE(QFileInfo(end.path).absolutePath(), QFileInfo(copyFolder).absoluteFilePath());
        QTRY_VERIFY_WITH_TIMEOUT(_window->_previewDialog, kWaitMs);
        QVERIFY(_window->_previewTempFiles.isEmpty());
    } else {
        if (previewed)
            QTRY_VERIFY_WITH_TIMEOUT(_window->_previewDialog, kWaitMs);
        if (source == QLatin1String("gone"))
            QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{QStringLiteral("\"%1\"预览失败").arg(fileName)}, kWaitMs);
        QCoreApplication::processEvents();
        QTest::qWait(200);
        if (source != QLatin1String("gone"))
            QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(_kit.server().requestCount(kDownload), 0);
        QVERIFY(log.first([](const FileTransferTask &task) { return task.type == FileTransferTask::Download; }).type
                == -1);
        QVERIFY(_window->_previewTempFiles.isEmpty());
    }
    QCOMPARE(bool(_window->_previewDialog), previewed);
    QVERIFY(!QFileInfo::exists(escaped));
    if (previewed) {
        QVERIFY(_window->_previewDialog->isVisible());
        FilePreviewWidget *form = _window->_previewDialog->form();
        QTRY_COMPARE_WITH_TIMEOUT(form->_stackedWidget->currentIndex(), 1, kWaitMs);
        const QPixmap shown = form->_image_label->pixmap(Qt::ReturnByValue);
        QVERIFY(!shown.isNull());
    }
}

void TestMainWindowChatFiles::previewShowsItsOwnPicture_data()
{
    QTest::addColumn<bool>("newVersion"); // the second picture: a new version of the first, else another file
    QTest::newRow("two files of one name") << false;
    QTest::newRow("a new version of the file") << true;
}

// Two pictures of one name in one chat, or two versions of one file: each preview shows its own
// picture, from its copy once it has one.
void TestMainWindowChatFiles::previewShowsItsOwnPicture()
{
    QFETCH(bool, newVersion);
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString name = QStringLiteral("同名图片 %1.png").arg(++_serial);
    const QColor red(Qt::red);
    const QColor blue(Qt::blue);
    const QByteArray redPicture = pngBytes(red);
    const QByteArray bluePicture = pngBytes(blue);
    const QString redId = _kit.server().addFileWithVersions(
        _kit.server().addFolder(_syncDiskId, QStringLiteral("红 %1").arg(_serial)), name, {redPicture});
    QVERIFY(!redId.isEmpty());
    const auto shownColour = [this] {
        const QImage image = _window->_previewDialog->form()->_image_label->pixmap(Qt::ReturnByValue).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    QVERIFY(previewChatPicture(redId, name, redPicture.size()));
    QCOMPARE(shownColour(), red);

    QString blueId;
    if (newVersion) {
        const QVariantMap added = _kit.server().admin(
            QStringLiteral("file"),
            {{"file_id", redId}, {"content_base64", QString::fromLatin1(bluePicture.toBase64())}});
        QCOMPARE(added.value(QStringLiteral("file_version")).toInt(), 2);
        blueId = redId;
    } else {
        blueId = _kit.server().addFileWithVersions(
            _kit.server().addFolder(_syncDiskId, QStringLiteral("蓝 %1").arg(_serial)), name, {bluePicture});
        QVERIFY(!blueId.isEmpty() && blueId != redId);
    }
    QVERIFY(previewChatPicture(blueId, name, bluePicture.size()));
    QCOMPARE(shownColour(), blue);
    // Shown again from the copy it has now: the first file's, or the new version's.
    QVERIFY(_kit.server().resetRequestCounts());
    QVERIFY(previewChatPicture(redId, name, redPicture.size()));
    QCOMPARE(shownColour(), newVersion ? blue : red);
    QCOMPARE(_kit.server().requestCount(kDownload), 0);
}

// "打开方式" on a previewed chat picture offers its local copy to a program of choice.
void TestMainWindowChatFiles::openWithOnAChatPicture()
{
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString name = QStringLiteral("打开方式 %1.png").arg(++_serial);
    const QByteArray picture = pngBytes(QColor(Qt::green));
    const QString fileId = _kit.server().addFileWithVersions(_syncDiskId, name, {picture});
    QVERIFY(!fileId.isEmpty());
    QVERIFY(previewChatPicture(fileId, name, picture.size()));
    QStringList shown;
    DialogAutoAnswer::Scope answer([&shown](QDialog *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });

    FilePreviewWidget *form = _window->_previewDialog->form();
    QVERIFY(form->_openMethodBtn->isVisibleTo(_window->_previewDialog));
    form->_openMethodBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{QStringLiteral("OpenWithChooser")}, kWaitMs);
}

void TestMainWindowChatFiles::saveToDiskDialogReplacedAndCopySent_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("chat view") << "chat";
    QTest::newRow("recent files") << "recentFiles";
}

// Each request to save a received file replaces the folder dialog; the folder chosen there is
// copied into by the model of the view that asked.
void TestMainWindowChatFiles::saveToDiskDialogReplacedAndCopySent()
{
    QFETCH(QString, view);
    _window = openChatPage();
    QVERIFY(_window);
    QVERIFY(openLisi(*_window));
    const QString fileId =
        _kit.server().addFileWithVersions(_syncDiskId, QStringLiteral("转存 %1.txt").arg(++_serial), {"copy me\n"});
    QVERIFY(!fileId.isEmpty());
    const auto ask = [&] {
        if (view == QLatin1String("chat"))
            emit _window->_ui->_chatTableView->saveFileToCloudDiskSignal(fileId, 0, false);
        else
            emit _window->_ui->_recentFileListView->saveFileToCloudDiskSignal(fileId, 0, false);
    };
    if (view == QLatin1String("recentFiles"))
        _window->recentFileBtnClicked();

    ask();
    QPointer<CloudMoveFileDialog> first = _window->_saveToDiskDialog;
    QVERIFY(first);
    ask();
    QVERIFY(!first);
    QPointer<CloudMoveFileDialog> second = _window->_saveToDiskDialog;
    QVERIFY(second);
    QVERIFY(second->isVisible());
    QVERIFY(_kit.server().resetRequestCounts());

    emit second->selectFolder(fileId, 0, false, _syncDiskId);
    QTRY_COMPARE_WITH_TIMEOUT(_kit.server().requestCount(kCopyToDisk), 1, kWaitMs);
    const QMap<QString, QString> fields = fieldsOf(_kit.server().requestQueries(kCopyToDisk).first());
    QCOMPARE(fields.value(QStringLiteral("body.type")), QStringLiteral("circle_file"));
    QCOMPARE(fields.value(QStringLiteral("body.to_parent_folder_id")), _syncDiskId);
    QTest::qWait(300);
    QCOMPARE(_kit.server().requestCount(kCopyToDisk), 1);
    if (second)
        second->close();
}

QTEST_MAIN(TestMainWindowChatFiles)
#include "tst_mainwindowchatfiles.moc"
