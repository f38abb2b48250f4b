// The root window against the devserver: the tray menu per session state, the session's
// event table (start-up, online and offline, forced logout, company switch, quit) and the
// routing of tray entries and file-manager commands to windows.
#include "BaseDialog.h"
#include "CacheService.h"
#include "ChatSessionObjects.h"
#include "ChangeSyncFolderDialog.h"
#include "ContextMenuCommands.h"
#include "ContextMenuService.h"
#include "CopyFileForChangeSyncDir.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "DirWatcher.h"
#include "ExplorerSessionObjects.h"
#include "ItemDataRoles.h"
#include "LocalServicesHub.h"
#include "LogCapture.h"
#include "LoginDialog.h"
#include "LoginWidget.h"
#include "MQTTMessageHandle.h"
#include "MetaTypes.h"
#include "MosquittoProcess.h"
#include "NetworkReachability.h"
#include "PrivateLocalServer.h"
#include "RecentSessionModel.h"
#include "RootHiddenWindow.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "SessionObjectFactories.h"
#include "SessionTimers.h"
#include "ShareToDialog.h"
#include "ShellExtensionClient.h"
#include "StatusService.h"
#include "StandInOpener.h"
#include "SyncEngine.h"
#include "SyncPaths.h"
#include "TrayFlicker.h"
#include "TrayMessageDialog.h"
#include "TrayMessageModel.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "WindowRegistry.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QJsonDocument>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

// Stand-ins that tests register for the windows of later subsystems, under their kinds. The share
// dialog is the real one (its library is linked through the chat's pickers); run by the desk, it
// closes before its listings answer.
class CircleDiskDialog : public BaseDialog
{
    Q_OBJECT
};
// A window that stays open (shown, not run) while the session changes.
class OpenWindow : public BaseDialog
{
    Q_OBJECT
};

namespace {

const QString kPassword = QString::fromLatin1(Password);
const QString kMainWindow = QStringLiteral("CircleDiskDialog");

// Answers every modal dialog the root window runs: the login dialog signs in with the
// account (or is closed when none is set), the sync folder chooser takes the folder,
// message boxes are confirmed, and each registered stand-in window calls the hook of its
// kind while it is "open". Records what ran, in order.
struct Desk
{
    QString account;
    QString folder;
    QStringList ran;
    QStringList boxes;
    QMap<QString, std::function<void(QDialog *)>> whileOpen;
    DialogAutoAnswer::Scope scope{[this](QDialog *dialog) { return answer(dialog); }};

    int answer(QDialog *dialog)
    {
        const QString kind = QString::fromLatin1(dialog->metaObject()->className());
        if (auto *chooser = qobject_cast<ChangeSyncFolderDialog *>(dialog)) {
            chooser->findChild<QLineEdit *>(QStringLiteral("_pathEdit"))->setText(folder);
            chooser->findChild<QPushButton *>(QStringLiteral("_okButton"))->click();
            return chooser->result();
        }
        ran << kind;
        if (auto *login = qobject_cast<LoginDialog *>(dialog)) {
            if (account.isEmpty())
                return QDialog::Rejected;
            QSignalSpy finished(login, &QDialog::finished);
            if (login->form()->_stackedDialog->currentIndex() == LoginWidget::LoginPage) {
                login->form()->_usernameEdit->setText(account);
                login->form()->_passwordEdit->setText(kPassword);
                login->form()->_loginButton->click();
            }
            if (login->isVisible())
                finished.wait(20000);
            return login->result();
        }
        if (whileOpen.contains(kind)) {
            whileOpen.value(kind)(dialog);
            return QDialog::Rejected;
        }
        boxes << SessionFixture::messageText(dialog);
        return 1;
    }
};

// A root window the demo account has signed in to, against a devserver of its own.
struct SignedInRoot
{
    SessionFixture fixture;
    Desk desk;
    std::unique_ptr<RootHiddenWindow> window;
    std::unique_ptr<QSignalSpy> signedIn;

    UserManager *session() { return fixture.session(); }
    // Starts the server (unless a test has) and the root window, and waits until the login
    // has finished.
    bool signIn()
    {
        if (!fixture.server().isRunning() && !fixture.startServer())
            return false;
        desk.folder = fixture.syncFolder();
        desk.account = QString::fromLatin1(DemoUser);
        window = std::make_unique<RootHiddenWindow>(nullptr);
        signedIn = std::make_unique<QSignalSpy>(fixture.session(), &UserManager::userDidFinishLogin);
        return signedIn->wait(20000);
    }
};

// Marks every box message of demo's read, so that only what a test sends waits for demo.
bool readDemosBoxes(DevServerProcess &server)
{
    return server
               .signedJson("GET", QStringLiteral("/pda/%1/msgbox/user_msg?user_id=-1").arg(DemoUserId), {},
                           QString::fromLatin1(DemoUser), kPassword)
               .value(QStringLiteral("result"))
               .toInt()
        == 200;
}

// The chat's session objects, registered for as long as this lives.
struct ChatObjectsRegistered
{
    ChatObjectsRegistered() { gAppRegisterChatSessionObjects(); }
    ~ChatObjectsRegistered() { SessionObjectFactories::setPushMessageHandlerFactory(nullptr); }
};

// A root whose login gets the chat's push channel from a broker of its own; start() also
// starts the server and reads demo's box, so that only what a test sends waits for demo.
struct PushingRoot
{
    MosquittoProcess broker;
    ChatObjectsRegistered chat;
    SignedInRoot root;

    bool start(QString *error)
    {
        if (!broker.start(error))
            return false;
        root.fixture.server().setMqttUrl(broker.url());
        if (!root.fixture.startServer() || !readDemosBoxes(root.fixture.server())) {
            *error = QStringLiteral("the server did not start, or demo's box could not be read");
            return false;
        }
        return true;
    }
};

// The menu as the tray shows it: each entry's text, "+" when enabled, "-" when not.
QStringList menuState(RootHiddenWindow &window)
{
    auto *menu = window.findChild<QMenu *>(QStringLiteral("_trayMenu"));
    emit menu->aboutToShow();
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text() + (action->isEnabled() ? QStringLiteral("+") : QStringLiteral("-"));
    }
    return entries;
}

QAction *action(RootHiddenWindow &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

NetworkReachability *reachability(RootHiddenWindow &window)
{
    return window.findChild<NetworkReachability *>();
}

// Builds the stand-in of a kind; keeps the arguments each one was built or given.
void registerStandIn(const QString &kind, QList<QVariantMap> *arguments)
{
    WindowRegistry::registerKind(
        kind,
        [kind, arguments](const QVariantMap &given) -> QWidget * {
            arguments->append(given);
            if (kind == QLatin1String("CircleDiskDialog"))
                return new CircleDiskDialog;
            return new ShareToDialog(given.value(QStringLiteral("rids")).toStringList(),
                                     given.value(QStringLiteral("paths")).toStringList(), nullptr);
        },
        [arguments](QWidget *, const QVariantMap &given) { arguments->append(given); });
}

const QStringList kSignedOutMenu{"立即同步-", "打开主面板-", "打开同步盘目录-", "上传下载-", "TA人分享-",
                                 "设置-",     "关于书匣+",   "登录+",           "退出+"};

} // namespace

class TestRootWindow : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        SessionTimers::setInterval(SessionTimers::VersionCheckDelay, 10);
    }
    void cleanup()
    {
        // Windows shown at a login stay open until someone closes them.
        BaseDialog::closeAllDialogsExcept({});
        for (const char *kind : {"CircleDiskDialog", "ShareToDialog"})
            WindowRegistry::unregisterKind(QString::fromLatin1(kind));
        // A login dialog closed without signing in ends the program: that request is spent
        // here, or every wait of the next test would end at once.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    void trayMenuFollowsTheSession_data();
    void trayMenuFollowsTheSession();
    void mainWindowOpensOnceTheLoginIsDone();
    void openingTheSyncFolderWhereNothingOpensIt();
    void goingOfflineAndOnline();
    void forcedLogoutAsksForTheLoginAgain();
    void companySwitchSignsInAgain();
    void quitClosesEveryWindowAndEndsTheLoop();
    void movingTheSyncFolder();
    void clicksAndCommandsReachTheirWindows();
    void syncEntryRunsTheLoginsEngine();
    void fileManagerExtensionFollowsALocalFile();
    void pushedMessageReachesTheTrayUntilLogout();
    void messageSentWhileSignedOutShowsAtSignIn();
    void withoutAChatFactoryALogoutStillEmptiesTheTray();
    void reloginsWhilePushesArrive();
};

void TestRootWindow::trayMenuFollowsTheSession_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("switchShown");
    QTest::newRow("one company") << QString::fromLatin1(DemoUser) << false;
    QTest::newRow("two companies") << QString::fromLatin1(MultiUser) << true;
}

void TestRootWindow::trayMenuFollowsTheSession()
{
    QFETCH(QString, account);
    QFETCH(bool, switchShown);
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    Desk desk;
    desk.folder = fixture.syncFolder();
    RootHiddenWindow window(nullptr);
    UserManager *session = fixture.session();
    QCOMPARE(menuState(window), kSignedOutMenu);

    // While signing in the entry cannot be used; the menu is read when the state changes.
    QStringList whileSigningIn;
    connect(session, &UserManager::userDidStartLogin, &window, [&] {
        if (session->state() == UserManager::LoggingIn && whileSigningIn.isEmpty())
            whileSigningIn = menuState(window);
    });
    if (switchShown) {
        // The company page: the first company is chosen.
        connect(session, &UserManager::userIsPartOfCompanies, &window, [&] {
            QTimer::singleShot(0, &window, [&] {
                auto *login = static_cast<LoginDialog *>(BaseDialog::findDialog(QStringLiteral("LoginDialog")));
                if (!login || login->form()->_stackedDialog->currentIndex() != LoginWidget::CompanyPage)
                    return;
                login->form()->_companyListView->setCurrentIndex(
                    login->form()->_companyListView->model()->index(0, 0));
                login->form()->_rightButton->click();
            });
        });
    }
    desk.account = account;
    QSignalSpy signedIn(session, &UserManager::userDidFinishLogin);
    QVERIFY(signedIn.wait(20000));
    QVERIFY(whileSigningIn.contains(QStringLiteral("登录中...-")));

    QStringList expected{"立即同步+", "打开主面板+", "打开同步盘目录+", "上传下载+", "TA人分享+", "设置+", "关于书匣+"};
    if (switchShown)
        expected << QStringLiteral("切换公司+");
    expected << QStringLiteral("注销+") << QStringLiteral("退出+");
    // Twice: the menu is built anew each time it opens.
    QCOMPARE(menuState(window), expected);
    QCOMPARE(menuState(window), expected);

    // "注销" forgets the password; the menu is the signed-out one again.
    desk.account.clear();
    action(window, "_logInOutAction")->trigger();
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QVERIFY(session->user()->password().isEmpty());
    QCOMPARE(menuState(window), kSignedOutMenu);
}

// The main window is opened once the login's reply has been handled and the login's local
// services hub is ready, and shown beside the session rather than run: while it stays open the
// login dialog has closed and the login's last request, the login log, has reached the server.
void TestRootWindow::mainWindowOpensOnceTheLoginIsDone()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    Desk desk;
    desk.folder = fixture.syncFolder();
    desk.account = QString::fromLatin1(DemoUser);
    QList<QVariantMap> mainWindows;
    registerStandIn(kMainWindow, &mainWindows);
    // The main window stays open as a user keeps it. Run in a loop of its own, it would hold
    // its caller until it closed: here it gives up after a while, so the test fails instead
    // of hanging.
    desk.whileOpen.insert(kMainWindow, [](QDialog *mainWindow) {
        QEventLoop open;
        QObject::connect(mainWindow, &QDialog::finished, &open, &QEventLoop::quit);
        QTimer::singleShot(10000, mainWindow, &QDialog::reject);
        open.exec();
    });
    // The hub's own report of being ready is held back: the main window waits for it.
    std::unique_ptr<QSignalBlocker> holdReady;
    QPointer<LocalServicesHub> hub;
    QObject::connect(fixture.session(), &UserManager::userDidFinishLogin, fixture.session(), [&] {
        hub = fixture.session()->cacheService();
        if (hub)
            holdReady = std::make_unique<QSignalBlocker>(hub.data());
    });
    RootHiddenWindow window(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(hub && hub->isRunning(), 20000);
    // The login's last request has gone out since: the main window would have opened by now.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server().requestCount(QStringLiteral("PUT /pda/{uid}/userinfo")), 1, 10000);
    QVERIFY(!BaseDialog::findDialog(kMainWindow));
    holdReady.reset();
    emit hub->cacheReady();
    QTRY_VERIFY_WITH_TIMEOUT(BaseDialog::findDialog(kMainWindow), 20000);
    QVERIFY(!BaseDialog::findDialog(QStringLiteral("LoginDialog")));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server().requestCount(QStringLiteral("PUT /pda/{uid}/userinfo")), 1, 10000);
    QVERIFY(BaseDialog::findDialog(kMainWindow)->isVisible());
    QCOMPARE(desk.ran, QStringList{"LoginDialog"}); // shown, never run
    QCOMPARE(mainWindows.first().value(QStringLiteral("page")).toString(), QStringLiteral("cloudDisk"));
    SessionObjectFactories::setCacheServiceFactory(nullptr);
    ContextMenuCommands::setFactory(nullptr);
}

// "打开同步盘目录" on a desktop where no program opens folders: a box names the folder, and
// its button copies the path.
void TestRootWindow::openingTheSyncFolderWhereNothingOpensIt()
{
    SignedInRoot root;
    QVERIFY(root.signIn());
    root.desk.ran.clear();
    QGuiApplication::clipboard()->clear();

    const StandInOpener opener(4);
    action(*root.window, "_openSyncDirAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(root.desk.boxes.size(), 1, 30000);
    const QString folder = QDir::toNativeSeparators(root.session()->user()->syncDirPath());
    const QString box = root.desk.boxes.first();
    QVERIFY2(QString(box).remove(QLatin1Char('\n')).contains(folder), qPrintable(box));
    QCOMPARE(QGuiApplication::clipboard()->text(), folder);
}

void TestRootWindow::goingOfflineAndOnline()
{
    QList<QVariantMap> mainWindows;
    registerStandIn(QStringLiteral("CircleDiskDialog"), &mainWindows);
    SignedInRoot root;
    QVERIFY(root.signIn());
    UserManager *session = root.session();
    // After the login the main window opened on the cloud disk.
    QTRY_VERIFY_WITH_TIMEOUT(BaseDialog::findDialog(kMainWindow), 5000);
    QCOMPARE(mainWindows.first().value(QStringLiteral("page")).toString(), QStringLiteral("cloudDisk"));

    OpenWindow other;
    other.show();
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    emit reachability(*root.window)->onlineStateChanged(false);
    QVERIFY(!other.isVisible());
    QVERIFY(!BaseDialog::findDialog(kMainWindow));
    QVERIFY(loggedOut.wait(5000));
    QCOMPARE(loggedOut.first().first().toBool(), false); // the password is kept
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QVERIFY(!session->user()->password().isEmpty());
    QCOMPARE(root.desk.ran.count(QStringLiteral("LoginDialog")), 1); // nothing asks while offline

    // Back online: the login dialog comes again.
    emit reachability(*root.window)->onlineStateChanged(true);
    QTRY_COMPARE_WITH_TIMEOUT(root.desk.ran.count(QStringLiteral("LoginDialog")), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(session->state(), int(UserManager::LoggedIn), 20000);
}

void TestRootWindow::forcedLogoutAsksForTheLoginAgain()
{
    SignedInRoot root;
    QVERIFY(root.signIn());
    UserManager *session = root.session();

    OpenWindow other;
    other.show();
    root.fixture.server().admin(
        QStringLiteral("fault"),
        {{QStringLiteral("path"), QStringLiteral("/pda/%1/contact/%1").arg(QString::fromLatin1(DemoUserId))},
         {QStringLiteral("result"), 4005},
         {QStringLiteral("message"), QStringLiteral("账号已在别处登录")}});
    root.desk.account.clear();
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    session->loadUserDetails(false);
    QVERIFY(loggedOut.wait(10000));
    QCOMPARE(loggedOut.first().first().toBool(), true);
    QVERIFY(!other.isVisible());
    QCOMPARE(root.desk.boxes.size(), 1);
    QVERIFY(session->user()->password().isEmpty());
    // The login dialog follows the forced logout.
    QTRY_COMPARE_WITH_TIMEOUT(root.desk.ran.count(QStringLiteral("LoginDialog")), 2, 5000);
    QCOMPARE(menuState(*root.window), kSignedOutMenu);
}

void TestRootWindow::companySwitchSignsInAgain()
{
    SignedInRoot root;
    QVERIFY(root.signIn());
    UserManager *session = root.session();

    OpenWindow other;
    other.show();
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);
    action(*root.window, "_changeCompanyAction")->trigger();
    QVERIFY(!other.isVisible());
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(loggedOut.first().first().toBool(), false);
    QCOMPARE(root.signedIn->count(), 2);
    QCOMPARE(session->state(), int(UserManager::LoggedIn));
    QCOMPARE(root.desk.ran.count(QStringLiteral("LoginDialog")), 2);
}

void TestRootWindow::quitClosesEveryWindowAndEndsTheLoop()
{
    SignedInRoot root;
    QVERIFY(root.signIn());
    UserManager *session = root.session();

    OpenWindow other;
    other.show();
    QTimer::singleShot(0, action(*root.window, "_quitAction"), &QAction::trigger);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!other.isVisible());
    QVERIFY(gOpenDialogs().isEmpty());
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QVERIFY(!session->user()->password().isEmpty()); // kept for the next start
}

void TestRootWindow::movingTheSyncFolder()
{
    gAppRegisterSyncFolderRelocation();
    SignedInRoot root;
    QVERIFY(root.signIn());
    UserManager *session = root.session();
    QFile kept(root.desk.folder + QStringLiteral("/笔记.txt"));
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("x") == 1);
    kept.close();
    QSignalSpy loggedOut(session, &UserManager::userDidLogout);

    // The folder it already is, and a folder inside it: nothing moves, the session stays.
    root.window->startChangeSyncDir(root.desk.folder + QStringLiteral("/"));
    root.window->startChangeSyncDir(root.desk.folder + QStringLiteral("/inside"));
    QCOMPARE(root.desk.boxes.size(), 1); // the refusal is told
    QVERIFY(QFile::exists(root.desk.folder + QStringLiteral("/笔记.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(root.signedIn->count(), 2, 20000);
    QCOMPARE(session->syncDirPath(), root.desk.folder);

    const QString moved = root.fixture.syncFolder(QStringLiteral("新同步盘"));
    root.window->startChangeSyncDir(moved);
    QTRY_COMPARE_WITH_TIMEOUT(root.signedIn->count(), 3, 20000);
    QCOMPARE(loggedOut.count(), 2);
    QCOMPARE(loggedOut.last().first().toBool(), false); // the password is kept
    QCOMPARE(session->syncDirPath(), moved);
    QVERIFY(QFile::exists(moved + QStringLiteral("/笔记.txt")));
    QCOMPARE(root.desk.ran.count(QStringLiteral("LoginDialog")), 1);
}

void TestRootWindow::clicksAndCommandsReachTheirWindows()
{
    SessionFixture fixture;
    Desk desk;
    QList<QVariantMap> mainWindows;
    QList<QVariantMap> shares;
    registerStandIn(QStringLiteral("CircleDiskDialog"), &mainWindows);
    registerStandIn(QStringLiteral("ShareToDialog"), &shares);
    RootHiddenWindow window(nullptr);
    auto *tray = window.findChild<QSystemTrayIcon *>();

    // Only a single click opens something; signed out, that is the login dialog.
    emit tray->activated(QSystemTrayIcon::Context);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(desk.ran.isEmpty());
    emit tray->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(desk.ran, QStringList{"LoginDialog"});
    desk.ran.clear();

    // Two share commands in a row: the first dialog is closed and a new one shows the second
    // selection.
    bool firstClosed = false;
    desk.whileOpen.insert(QStringLiteral("ShareToDialog"), [&](QDialog *first) {
        desk.whileOpen.insert(QStringLiteral("ShareToDialog"), [](QDialog *) {});
        window.shareFileByMenu({"22"}, {"/s/b.txt"});
        firstClosed = !first->isVisible();
    });
    window.shareFileByMenu({"11"}, {"/s/a.txt"});
    QVERIFY(firstClosed);
    QCOMPARE(desk.ran, (QStringList{"ShareToDialog", "ShareToDialog"}));
    QCOMPARE(shares.at(0).value(QStringLiteral("rids")).toStringList(), QStringList{"11"});
    QCOMPARE(shares.at(2).value(QStringLiteral("rids")).toStringList(), QStringList{"22"});
    desk.ran.clear();

    // "上传下载" while the main window is open: that one shows its transfer list, no second
    // window is built.
    desk.whileOpen.insert(QStringLiteral("CircleDiskDialog"), [&](QDialog *) { window.showTransferQueueDialog(); });
    window.showCircleDiskDialog();
    QCOMPARE(desk.ran, QStringList{"CircleDiskDialog"});
    QCOMPARE(mainWindows.size(), 3); // built, given the cloud-disk page, given the transfer list
    QCOMPARE(mainWindows.last().value(QStringLiteral("showUpDownList")).toBool(), true);
    desk.ran.clear();

    // Several transfer balloons, one click: the transfer list opens once.
    desk.whileOpen.insert(QStringLiteral("CircleDiskDialog"), [](QDialog *) {});
    QMetaObject::invokeMethod(&window, "showTrayToolTipSlot", Q_ARG(QString, QStringLiteral("上传完成")));
    QMetaObject::invokeMethod(&window, "showTrayToolTipSlot", Q_ARG(QString, QStringLiteral("下载完成")));
    emit tray->messageClicked();
    emit tray->messageClicked();
    QCOMPARE(desk.ran, QStringList{"CircleDiskDialog"});
}


// "立即同步" runs a cycle of the login's engine: a file put into the sync folder reaches the
// server, and the entry reads "立即同步" again once the cycle is over.
void TestRootWindow::syncEntryRunsTheLoginsEngine()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    SignedInRoot root;
    QVERIFY(root.signIn());
    UserManager *session = root.session();
    SyncEngine *engine = session->syncEngine();
    QVERIFY(engine);
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), SyncEngine::Finished, 60000);

    QFile file(session->syncDirPath() + QStringLiteral("/从托盘同步.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("synced from the tray");
    // Dated in the past, so that the engine does not wait for the file to settle (written
    // out first: closing would otherwise write it and date it now).
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    QSignalSpy reports(engine, &SyncEngine::syncProgressChanged);
    action(*root.window, "_syncAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && engine->state() == SyncEngine::Finished, 60000);
    QCOMPARE(menuState(*root.window).first(), QStringLiteral("立即同步+"));
    const QStringList remote =
        ServerFolderModifier(root.fixture.server(), QString::fromLatin1(DemoUserId)).remoteState();
    QVERIFY2(remote.join('|').contains(QStringLiteral("从托盘同步.txt")), qPrintable(remote.join('|')));

    SessionObjectFactories::setCacheServiceFactory(nullptr);
    ContextMenuCommands::setFactory(nullptr);
}

// A login starts the local services, and a file-manager extension follows a file the user
// saves: its overlay says "not synced yet" until the run that uploads it, then "synced", and
// the share command for it reaches the root window with the file's id on the server.
void TestRootWindow::fileManagerExtensionFollowsALocalFile()
{
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    QList<QVariantMap> mainWindows;
    QList<QVariantMap> shares;
    registerStandIn(kMainWindow, &mainWindows);
    registerStandIn(QStringLiteral("ShareToDialog"), &shares);
    SignedInRoot root;
    root.desk.whileOpen.insert(QStringLiteral("ShareToDialog"), [](QDialog *) {});
    QVERIFY(root.signIn());
    UserManager *session = root.session();
    QTRY_VERIFY_WITH_TIMEOUT(session->syncEngine() && session->syncEngine()->state() == SyncEngine::Finished, 60000);
    // The main window opens once the hub is ready; the command socket opens with it.
    QTRY_VERIFY_WITH_TIMEOUT(BaseDialog::findDialog(kMainWindow), 20000);

    const QString syncDir = session->syncDirPath();
    const QString localPath = syncDir + QStringLiteral("/扩展看到的.txt");
    const QString itemPath = QStringLiteral("\\扩展看到的.txt");
    ShellExtensionClient status(PrivateLocalServer::socketPath(cacheStatusPipeName()));
    QVERIFY(status.open());
    QCOMPARE(status.askStatus(localPath), 2); // nothing there yet, nothing waits

    QFile file(localPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("saved by the user");
    file.close();
    // A file just written settles before it is uploaded: the change is seen as waiting first.
    QTRY_COMPARE_WITH_TIMEOUT(status.askStatus(localPath), 3, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(status.askStatus(localPath), 2, 60000);
    const QString rid = UserDatabase(gAppUserDatabasePathOf(syncDir)).getRidByItemPath(itemPath);
    QVERIFY(!rid.isEmpty());
    const QStringList remote =
        ServerFolderModifier(root.fixture.server(), QString::fromLatin1(DemoUserId)).remoteState();
    QVERIFY2(remote.join('|').contains(QStringLiteral("扩展看到的.txt")), qPrintable(remote.join('|')));

    ShellExtensionClient commands(PrivateLocalServer::socketPath(cacheCommandPipeName()));
    QVERIFY(commands.open());
    QVERIFY(commands.send(ShellExtensionClient::commandMessage(0, itemPath)));
    QTRY_VERIFY_WITH_TIMEOUT(!shares.isEmpty(), 20000);
    QCOMPARE(shares.first().value(QStringLiteral("rids")).toStringList(), QStringList{rid});
    QCOMPARE(shares.first().value(QStringLiteral("paths")).toStringList(), QStringList{itemPath});

    // What the services must tell the user reaches the tray: folders the watcher cannot follow,
    // and a sync folder that has gone.
    auto *hub = qobject_cast<CacheService *>(session->cacheService());
    QVERIFY(hub && hub->folderWatcher());
    LogCapture log;
    emit hub->folderWatcher()->watchLimitReached(QStringLiteral("watch limit reached"));
    emit session->syncEngine()->syncFolderUnavailable(QStringLiteral("sync folder gone"));
    QTRY_VERIFY(log.contains(QStringLiteral("tray balloon: watch limit reached")));
    QTRY_VERIFY(log.contains(QStringLiteral("tray balloon: sync folder gone")));

    SessionObjectFactories::setCacheServiceFactory(nullptr);
    ContextMenuCommands::setFactory(nullptr);
}

// The login's push channel: a message pushed to the signed-in user reaches the tray; the
// logout stops the channel, which empties the tray. The handler lives until the next login.
void TestRootWindow::pushedMessageReachesTheTrayUntilLogout()
{
    PushingRoot push;
    QString error;
    QVERIFY2(push.start(&error), qPrintable(error));
    SignedInRoot &root = push.root;
    QVERIFY(root.signIn());
    QPointer<MQTTMessageHandle> handler = qobject_cast<MQTTMessageHandle *>(root.session()->pushMessageHandler());
    QVERIFY(handler);
    QTRY_VERIFY_WITH_TIMEOUT(handler->isSubscribed(), 20000);
    auto *tray = root.window->findChild<TrayFlicker *>();
    QVERIFY(!tray->hasBoxMessages());

    const QVariantMap posted = root.fixture.server().admin(
        QStringLiteral("box_message"),
        {{"user_id", DemoUserId}, {"from_user_id", ColleagueUserId}, {"content", QStringLiteral("hello")}});
    QCOMPARE(posted.value(QStringLiteral("result")).toInt(), 200);
    QVERIFY2(push.broker.publish(QString::fromLatin1(DemoUserId), R"({"type":"3"})", &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(tray->hasBoxMessages(), 20000);
    QVERIFY(tray->isFlickering());

    root.desk.account.clear(); // the login dialog the logout opens is closed
    root.session()->logout(false);
    QVERIFY(!tray->hasBoxMessages());
    QVERIFY(handler);
    QVERIFY(!handler->isSubscribed());
}

// A line lisi sent while demo was signed out (its push reached nobody) waits for demo: at the
// sign-in, with a database of its own and no push after it, the tray's box holds it and the
// recent sessions list lisi's chat with its unread count.
void TestRootWindow::messageSentWhileSignedOutShowsAtSignIn()
{
    PushingRoot push;
    QString error;
    QVERIFY2(push.start(&error), qPrintable(error));
    SignedInRoot &root = push.root;
    DevServerProcess &server = root.fixture.server();
    const QString text = QStringLiteral("你不在时发的消息");
    const QVariantMap sent = server.signedJson(
        "POST", QStringLiteral("/pda/%1/message/user/%2?order_id=&page_size=10").arg(ColleagueUserId, DemoUserId),
        {{QStringLiteral("send_content"), text}}, QString::fromLatin1(ColleagueUser), kPassword);
    QCOMPARE(sent.value(QStringLiteral("result")).toInt(), 200);

    QVERIFY(root.signIn());
    auto *tray = root.window->findChild<TrayFlicker *>();
    QTRY_VERIFY_WITH_TIMEOUT(tray->hasBoxMessages(), 20000);
    const QList<TrayMessageItem> box = tray->messageDialog()->messageModel()->items();
    QCOMPARE(box.size(), 1);
    QCOMPARE(box.first().id, QString::fromLatin1(ColleagueUserId));
    QCOMPARE(box.first().content, text);
    QCOMPARE(box.first().count, 1);
    QVERIFY(tray->isFlickering());

    // The chat page's list, as the main window builds it.
    RecentSessionModel recent;
    QCOMPARE(recent.rowCount(), 1);
    const QVariantMap session = recent.index(0, 0).data(ItemDataRole::RowMap).toMap();
    QCOMPARE(session.value(QStringLiteral("id")).toString(), QString::fromLatin1(ColleagueUserId));
    QCOMPARE(session.value(QStringLiteral("name")).toString(), QStringLiteral("李四"));
    QCOMPARE(session.value(QStringLiteral("unread_num")).toInt(), 1);
}

// A build without the chat has no push handler: the login says so, and a logout empties
// the tray itself.
void TestRootWindow::withoutAChatFactoryALogoutStillEmptiesTheTray()
{
    SessionObjectFactories::setPushMessageHandlerFactory(nullptr);
    LogCapture log;
    SignedInRoot root;
    QVERIFY(root.signIn());
    QVERIFY(!root.session()->pushMessageHandler());
    QVERIFY(log.contains(QStringLiteral("no push channel in this session: new messages are not announced")));
    auto *tray = root.window->findChild<TrayFlicker *>();
    // A box list reaches the tray through the session, as a handler's would.
    root.session()->mqttMsgArrived({QVariantMap{
        {QStringLiteral("type"), 4},
        {QStringLiteral("title"), QStringLiteral("李四")},
        {QStringLiteral("new_count"), 1},
        {QStringLiteral("content"), QStringLiteral("hello")},
        {QStringLiteral("create_time"), QStringLiteral("2024-01-01 10:00:00")},
        {QStringLiteral("message"), QVariantMap{{QStringLiteral("from_user_id"), QString::fromLatin1(ColleagueUserId)}}}}});
    QVERIFY(tray->hasBoxMessages());

    root.session()->logout(false);
    QVERIFY(!tray->hasBoxMessages());
    QVERIFY(!tray->isFlickering());
    QVERIFY(log.contains(QStringLiteral("no push channel in this session: the tray is emptied here")));
}

// Logins in a row while the server pushes box notices all the time: each login's handler
// replaces the one before (stopped by a logout or not), pushes meant for a handler that is
// gone reach nothing, and the last login's channel still fills the tray.
void TestRootWindow::reloginsWhilePushesArrive()
{
    const int kRelogins = 50;
    MosquittoProcess broker;
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    // The registered factory's handler, counted while it lives.
    int made = 0;
    int alive = 0;
    SessionObjectFactories::setPushMessageHandlerFactory(
        [&](const QString &uri, const QString &clientId, const QString &topic, int persistence,
            int qos) -> std::shared_ptr<QObject> {
            auto handler = std::make_shared<MQTTMessageHandle>(uri, clientId, topic, persistence, qos);
            ++made;
            ++alive;
            connect(handler.get(), &QObject::destroyed, [&alive] { --alive; });
            return handler;
        });
    const auto unregister = qScopeGuard([] { SessionObjectFactories::setPushMessageHandlerFactory(nullptr); });
    SignedInRoot root;
    root.fixture.server().setMqttUrl(broker.url());
    QVERIFY(root.signIn());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MQTTMessageHandle *>(root.session()->pushMessageHandler())->isSubscribed(),
                             20000);

    // Box notices for demo back to back: the next is posted once the server has published the last.
    DevServerProcess &server = root.fixture.server();
    const QByteArray notice = QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("user_id"), DemoUserId},
                                                                     {QStringLiteral("type"), QStringLiteral("3")}})
                                  .toJson(QJsonDocument::Compact);
    int pushed = 0;
    bool pushing = true;
    QNetworkReply *inFlight = nullptr;
    std::function<void()> push = [&] {
        inFlight = server.networkAccessManager()->post(server.adminRequest(QStringLiteral("push")), notice);
        connect(inFlight, &QNetworkReply::finished, [&] {
            inFlight->deleteLater();
            inFlight = nullptr;
            ++pushed;
            if (pushing)
                push();
        });
    };
    push();
    // Also when a check below fails: the reply refers to this function's locals.
    const auto stopPushing = qScopeGuard([&] {
        pushing = false;
        if (!QTest::qWaitFor([&] { return !inFlight; }, 20000))
            qWarning() << "the last push was not answered";
    });
    auto *tray = root.window->findChild<TrayFlicker *>();
    QTRY_VERIFY_WITH_TIMEOUT(tray->hasBoxMessages(), 20000);

    for (int i = 1; i <= kRelogins; ++i) {
        QPointer<QObject> previous = root.session()->pushMessageHandler();
        // Every other time without a logout first: the running handler goes with the login.
        if (i % 2)
            root.session()->logout(false);
        QVERIFY(root.fixture.signIn(QString::fromLatin1(DemoUser), kPassword));
        QCOMPARE(root.signedIn->count(), i + 1);
        QVERIFY(!previous);
        QCOMPARE(made, i + 1);
        QCOMPARE(alive, 1);
    }
    // Pushes keep coming for a while to the last handler alone; then the tray is emptied and
    // filled again by what that handler announces.
    QTest::qWait(1000);
    pushing = false;
    QVERIFY(QTest::qWaitFor([&] { return !inFlight; }, 20000));
    QVERIFY(pushed > kRelogins);
    auto *handler = qobject_cast<MQTTMessageHandle *>(root.session()->pushMessageHandler());
    QTRY_VERIFY_WITH_TIMEOUT(handler->isSubscribed(), 20000);
    tray->userLogOut();
    QVERIFY(!tray->hasBoxMessages());
    QVERIFY2(broker.publish(QString::fromLatin1(DemoUserId), R"({"type":"3"})", &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(tray->hasBoxMessages(), 20000);
    QCOMPARE(alive, 1);
}

QTEST_MAIN(TestRootWindow)
#include "tst_rootwindow.moc"
