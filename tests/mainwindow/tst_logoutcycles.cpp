// A session used for a while and signed out through the main window's menu, several times,
// each time while its uploads, its sync run and its push channel are still at work, wired as
// the program wires them: the root window signs in through the login dialog, opens the main
// window and starts the push channel. Nothing of a login may run on into the freed objects of
// that login, or into the next one. Built with -DVEK_SANITIZE=address (scripts/test --asan) a
// read or write of freed memory ends the test with the sanitizer's report.
#include "BaseDialog.h"
#include "ChangeSyncFolderDialog.h"
#include "ChatPageTestSteps.h"
#include "ChatSessionObjects.h"
#include "ChatUpLoadDlg.h"
#include "CircleDiskDialog.h"
#include "ContextMenuCommands.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ExplorerSessionObjects.h"
#include "FileDialogChoice.h"
#include "FileSyncerQueue.h"
#include "IMPauseButton.h"
#include "LoginDialog.h"
#include "LoginWidget.h"
#include "MQTTMessageHandle.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "MosquittoProcess.h"
#include "RootHiddenWindow.h"
#include "SessionObjectFactories.h"
#include "TestFiles.h"
#include "TransferSessionObjects.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ChatPageSteps;
using namespace DemoAccounts;

namespace {

constexpr int kCycles = 4;
constexpr int kFolderFiles = 60;
constexpr int kSyncFiles = 12;
constexpr int kWaitMs = 60000;
const QString kMainWindow = QStringLiteral("CircleDiskDialog");
const QString kUserId = QString::fromLatin1(DemoUserId);
const QString kLisi = QString::fromLatin1(ColleagueUserId);
const QString kUploads = QStringLiteral("/pda/%1/fcommon/upload/*").arg(kUserId);

// Answers the dialogs the program runs: the login dialog signs in as demo, the sync folder
// chooser takes the folder, a file chooser takes what the test set, any other box is confirmed
// and kept.
struct Desk
{
    QString folder;
    QStringList chosen;
    QStringList boxes;
    DialogAutoAnswer::Scope scope{[this](QDialog *dialog) { return answer(dialog); }};

    int answer(QDialog *dialog)
    {
        if (auto *login = qobject_cast<LoginDialog *>(dialog)) {
            QSignalSpy finished(login, &QDialog::finished);
            if (login->form()->_stackedDialog->currentIndex() == LoginWidget::LoginPage) {
                login->form()->_usernameEdit->setText(QString::fromLatin1(DemoUser));
                login->form()->_passwordEdit->setText(QString::fromLatin1(Password));
                login->form()->_loginButton->click();
            }
            if (login->isVisible())
                finished.wait(kWaitMs);
            return login->result();
        }
        if (auto *chooser = qobject_cast<ChangeSyncFolderDialog *>(dialog)) {
            chooser->findChild<QLineEdit *>(QStringLiteral("_pathEdit"))->setText(folder);
            chooser->findChild<QPushButton *>(QStringLiteral("_okButton"))->click();
            return chooser->result();
        }
        if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            if (chosen.size() == 1 && QFileInfo(chosen.first()).isDir())
                gTestChooseInFileDialog(files, chosen.first());
            else
                gTestChooseFilesInFileDialog(files, chosen);
            chosen.clear();
            return files->result();
        }
        boxes << SessionFixture::messageText(dialog);
        return 1;
    }
};

QAction *menuEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

CircleDiskDialog *openMainWindow()
{
    return qobject_cast<CircleDiskDialog *>(BaseDialog::findDialog(kMainWindow));
}

MQTTMessageHandle *pushChannel()
{
    return qobject_cast<MQTTMessageHandle *>(UserManager::sharedInstance()->pushMessageHandler());
}

} // namespace

class TestLogoutCycles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void logoutWhileBusy();

private:
    // One login's use: chat messages (one of a megabyte), a chat upload refused and resumed, a
    // folder upload, new files in the sync folder, a push notice; each cycle leaves its
    // uploads running.
    void useTheSession(CircleDiskDialog &window, int cycle);

    MosquittoProcess _broker;
    MainWindowTestKit _kit;
    QTemporaryDir _local;
    Desk _desk;
};

void TestLogoutCycles::initTestCase()
{
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    // As the program registers them: every per-login object is made and dropped at each cycle.
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    gAppRegisterChatSessionObjects();
    QString error;
    QVERIFY2(_broker.start(&error), qPrintable(error));
    _kit.server().setMqttUrl(_broker.url());
    QVERIFY(_kit.fixture().startServer());
    QVERIFY(_local.isValid());
    _desk.folder = _kit.fixture().syncFolder();
}

void TestLogoutCycles::cleanupTestCase()
{
    BaseDialog::closeAllDialogsExcept({});
    SessionObjectFactories::setCacheServiceFactory(nullptr);
    SessionObjectFactories::setPushMessageHandlerFactory(nullptr);
    ContextMenuCommands::setFactory(nullptr);
}

void TestLogoutCycles::logoutWhileBusy()
{
    UserManager *session = UserManager::sharedInstance();
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    QSignalSpy signedIn(session, &UserManager::userDidFinishLogin);
    // Asks for the login at once, which the desk answers.
    RootHiddenWindow root(nullptr);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), cycle + 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(openMainWindow() && openMainWindow()->isVisible(), kWaitMs);
        QPointer<CircleDiskDialog> window = openMainWindow();
        QVERIFY(MainWindowTestKit::waitForListing(*window));
        QTRY_VERIFY_WITH_TIMEOUT(pushChannel() && pushChannel()->isSubscribed(), kWaitMs);

        useTheSession(*window, cycle);
        if (QTest::currentTestFailed())
            return;

        // ≡ → 注销, with the uploads still under way.
        QVERIFY(session->transferTaskQueue()->hasRunningLoaders());
        window->showCloudDiskMenu();
        QAction *logout = menuEntry(window->_mainMenu, QStringLiteral("注销"));
        QVERIFY(logout);
        logout->trigger();
        QCOMPARE(session->state(), int(UserManager::LoggedOut));
        QCOMPARE(loggedOut.count(), cycle + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!window, kWaitMs);
        _kit.server().admin(QStringLiteral("fault/clear"));
        // The root window asks for the login again, and the desk signs in.
    }
    QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), kCycles + 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(openMainWindow(), kWaitMs);
    // Quit's logout: the password is kept, no login dialog follows.
    BaseDialog::closeAllDialogsExcept({});
    session->logout(false);
    QVERIFY2(_desk.boxes.isEmpty(), qPrintable(_desk.boxes.join(QLatin1String(" | "))));
}

void TestLogoutCycles::useTheSession(CircleDiskDialog &window, int cycle)
{
    DevServerProcess &server = _kit.server();
    QueueLog log;
    const QString stamp = QStringLiteral("%1-%2").arg(cycle).arg(QDateTime::currentMSecsSinceEpoch());
    // What the sync run of the login took up (the files a logout cut short) is done first: the
    // refusal below is for the chat upload alone.
    QVERIFY(_kit.settleSyncEngine());
    // Every upload's blocks are held a little on the server, so that each logout finds some
    // still on their way.
    server.admin(QStringLiteral("fault"), {{"path", kUploads}, {"method", "POST"}, {"delay_ms", 300}});

    // Chat: a message of a megabyte, pasted as a user pastes it, and a short one.
    window.chatBtnClicked();
    QVERIFY(waitChatPageReady(window));
    QVERIFY(storeRecent({recentRecord(kLisi, QStringLiteral("李四"), 0, nowSeconds())}));
    window._recentSessionModel->reloadSessions();
    QTRY_VERIFY_WITH_TIMEOUT(rowWithId(window._recentSessionModel, kLisi) >= 0, kWaitMs);
    QVERIFY(openRecent(window, kLisi));
    QTextEdit *composer = window._ui->_contentTextBrowser;
    const QString pasted = QStringLiteral("粘贴 %1 ").arg(stamp) + QStringLiteral("long words ").repeated(100000);
    QGuiApplication::clipboard()->setText(pasted);
    composer->paste();
    QTRY_VERIFY_WITH_TIMEOUT(composer->document()->characterCount() > pasted.size(), kWaitMs);
    window.sendMessage();
    const QString typed = QStringLiteral("短消息 %1").arg(stamp);
    composer->insertPlainText(typed);
    window.sendMessage();

    // A chat upload the server refuses, then resumed from its row in the pop-up.
    const QString attachment =
        gTestWriteFile(_local.path(), QStringLiteral("聊天附件 %1.bin").arg(stamp), stamp.toUtf8() + QByteArray(300 * 1024, 'c'));
    server.admin(QStringLiteral("fault"), {{"path", kUploads},
                                           {"method", "POST"},
                                           {"result", 5000},
                                           {"message", QStringLiteral("存储服务暂不可用")},
                                           {"times", 1}});
    _desk.chosen = QStringList{attachment};
    window.selectLocalFile();
    const FileTransferTask refused = log.uploadEnd(QDir::toNativeSeparators(attachment));
    QCOMPARE(refused.state, int(FileTransferTask::Failed));
    IMPauseButton *resume = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (IMPauseButton *button : window._chatUploadDialog->findChildren<IMPauseButton *>()) {
                if (button->rowKey() == refused.id)
                    resume = button;
            }
            return resume && resume->state() == FileTransferTask::Failed;
        }(),
        kWaitMs);
    resume->click();
    QTRY_VERIFY_WITH_TIMEOUT(sentTexts(server, kLisi, false).contains(typed), kWaitMs);

    // A message lisi sends reaches demo through the push channel.
    MQTTMessageHandle *push = pushChannel();
    QVERIFY(push);
    QSignalSpy pushed(push, &MQTTMessageHandle::newMqttMsgArrived);
    const QVariantMap posted = server.admin(QStringLiteral("chat_message"), {{"from_user_id", kLisi},
                                                                            {"user_id", kUserId},
                                                                            {"content", QStringLiteral("推送 %1").arg(stamp)}});
    QVERIFY2(!posted.value(QStringLiteral("id")).toString().isEmpty(), qPrintable(QVariant(posted).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(!pushed.isEmpty(), kWaitMs);

    // A folder of many files uploaded into the disk shown, still under way at the logout.
    window.cloudDiskBtnClicked();
    QVERIFY(MainWindowTestKit::waitForListing(window));
    const QString folder = _local.filePath(QStringLiteral("文件夹 %1").arg(stamp));
    for (int i = 0; i < kFolderFiles; ++i)
        QVERIFY(!gTestWriteFile(folder, QStringLiteral("%1.txt").arg(i), stamp.toUtf8() + QByteArray(i * 512, 'f')).isEmpty());
    _desk.chosen = QStringList{folder};
    window.uploadDirSlot();
    const QString inFolder = QDir::toNativeSeparators(folder + QLatin1Char('/'));
    QTRY_VERIFY_WITH_TIMEOUT(log.first([&inFolder](const FileTransferTask &task) {
                                 return task.type == FileTransferTask::Upload && task.state == FileTransferTask::Done
                                     && task.path.startsWith(inFolder);
                             }).type != -1,
                             kWaitMs);

    // Then new files in the sync folder (after the refusal, which would otherwise meet one of
    // them): the logout comes as soon as the sync run uploads them.
    const QString syncName = QStringLiteral("新文件 %1").arg(stamp);
    QStringList syncReports;
    QObject listening;
    QObject::connect(UserManager::sharedInstance()->fileSyncerQueue(), &FileSyncerQueue::queueStateChanged, &listening,
                     [&syncReports](const FSNode &node) { syncReports << node.item_path; });
    for (int i = 0; i < kSyncFiles; ++i)
        QVERIFY(!gTestWriteFile(_kit.fixture().syncFolder(), QStringLiteral("%1 %2.txt").arg(syncName).arg(i),
                                stamp.toUtf8() + QByteArray(64 * 1024, 's'))
                     .isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!syncReports.filter(syncName).isEmpty(), kWaitMs);
}

QTEST_MAIN(TestLogoutCycles)
#include "tst_logoutcycles.moc"
