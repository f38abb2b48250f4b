#include "RootHiddenWindow.h"

#include "AboutDialog.h"
#include "BaseMessageBox.h"
#include "ContextMenuCommands.h"
#include "FileTransferTaskQueue.h"
#include "LocalServicesHub.h"
#include "LoginDialog.h"
#include "NetworkReachability.h"
#include "SessionServices.h"
#include "SyncEngine.h"
#include "SyncFolderBrowser.h"
#include "TrayFlicker.h"
#include "User.h"
#include "UserManager.h"
#include "VekApplication.h"
#include "WindowRegistry.h"
#include "X11HotKeyService.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QTimer>

namespace {

const QString kWindowTitle = QStringLiteral("书匣应用程序");
const QString kTrayToolTip = QStringLiteral("书匣");
const QString kLoginDialog = QStringLiteral("LoginDialog");
const QString kMainWindow = QStringLiteral("CircleDiskDialog");
const QString kAppIcon = QStringLiteral(":/images/base/app_icon.png");

// Delays of the session flow, in milliseconds.
const int kLoginDialogDelay = 100;
const int kLoginAfterLogoutDelay = 10;
const int kLogoutWhenOfflineDelay = 10;
const int kShowMainWindowDelay = 500;
const int kOfflineBalloonHint = 10000;
const int kTransferBalloonHint = 100;
// A notice of the local services (the sync folder is away, some folders are not watched).
const int kNoticeBalloonHint = 10000;

UserManager *session()
{
    return UserManager::sharedInstance();
}

// The login's push handler; null when this session has none.
QObject *pushHandler()
{
    SessionServices *services = SessionServices::installed();
    return services ? services->pushMessageHandler() : nullptr;
}

// The signed-in icon is the program's; while nobody is signed in the same picture in grey.
QIcon trayIconFor(bool signedIn)
{
    const QIcon program(kAppIcon);
    if (signedIn)
        return program;
    QIcon grey;
    for (int size : {16, 22, 24, 32, 48})
        grey.addPixmap(program.pixmap(size, size, QIcon::Disabled));
    return grey;
}

} // namespace

RootHiddenWindow::RootHiddenWindow(VekApplication *application, QWidget *parent)
    : BaseDialog(parent)
{
    // The menu's pictures live in this static library: they are registered by hand.
    Q_INIT_RESOURCE(traymenu);
    // The program's hidden window; a later start finds this instance through its local socket.
    setWindowTitle(kWindowTitle);
    // The hot keys are registered by the session manager when it is made (below): the
    // service that takes them must be there first.
    _hotKeys = std::make_unique<X11HotKeyService>();
    HotKeyService::install(_hotKeys.get());
    if (application)
        connect(_hotKeys.get(), &X11HotKeyService::hotKeyPressed, application, &VekApplication::hotKeyPressed);

    _trayIcon = new QSystemTrayIcon(this);
    _trayIcon->setToolTip(kTrayToolTip);
    setSignedInIcon(false);
    connect(_trayIcon, &QSystemTrayIcon::activated, this, &RootHiddenWindow::trayIconActivated);
    if (application) {
        connect(application, &VekApplication::captureMsgSignal, this, &RootHiddenWindow::captureMsgSlot);
        connect(application, &VekApplication::captureScreenSignal, this, &RootHiddenWindow::captureScreenSlot);
    }

    _syncAction = addAction(QStringLiteral("_syncAction"), QStringLiteral("立即同步"),
                            QStringLiteral(":/images/tray/tray_sync.png"), &RootHiddenWindow::toggleSync);
    _openMainPanelAction = addAction(QStringLiteral("_openMainPanelAction"), QStringLiteral("打开主面板"),
                                     QStringLiteral(":/images/tray/tray_open_clouddisk.png"),
                                     &RootHiddenWindow::showCircleDiskDialog);
    _openSyncDirAction = addAction(QStringLiteral("_openSyncDirAction"), QStringLiteral("打开同步盘目录"),
                                   QStringLiteral(":/images/tray/tray_open_syncdisk.png"),
                                   &RootHiddenWindow::browseToSyncDir);
    _upDownAction = addAction(QStringLiteral("_upDownAction"), QStringLiteral("上传下载"),
                              QStringLiteral(":/images/tray/tray_up_down.png"),
                              &RootHiddenWindow::showTransferQueueDialog);
    _taShareAction = addAction(QStringLiteral("_taShareAction"), QStringLiteral("TA人分享"),
                               QStringLiteral(":/images/tray/tray_taShare.png"), &RootHiddenWindow::showSharersDialog);
    _setupAction = addAction(QStringLiteral("_setupAction"), QStringLiteral("设置"),
                             QStringLiteral(":/images/tray/tray_setup.png"), &RootHiddenWindow::showOptionsDialog);
    _aboutAction = addAction(QStringLiteral("_aboutAction"), QStringLiteral("关于书匣"), QString(),
                             &RootHiddenWindow::about);
    _changeCompanyAction = addAction(QStringLiteral("_changeCompanyAction"), QStringLiteral("切换公司"), QString(),
                                     &RootHiddenWindow::changedCompany);
    _logInOutAction = addAction(QStringLiteral("_logInOutAction"), QStringLiteral("注销"),
                                QStringLiteral(":/images/tray/tray_logout.png"), &RootHiddenWindow::toggleLogInOff);
    _quitAction = addAction(QStringLiteral("_quitAction"), QStringLiteral("退出"),
                            QStringLiteral(":/images/tray/tray_exit.png"), &RootHiddenWindow::quit);

    _trayMenu = new QMenu(this);
    _trayMenu->setObjectName(QStringLiteral("_trayMenu"));
    _trayMenu->setFocusPolicy(Qt::NoFocus);
    // Building the menu asks the session for its state, which makes the session manager.
    rebuildTrayMenu();
    _trayIcon->setContextMenu(_trayMenu);
    connect(_trayMenu, &QMenu::aboutToShow, this, &RootHiddenWindow::rebuildTrayMenu);
    _trayIcon->show();
    _trayFlicker = new TrayFlicker(_trayIcon, this);

    UserManager *manager = session();
    _networkReachability = new NetworkReachability(this);
    connect(_networkReachability, &NetworkReachability::onlineStateChanged, this,
            &RootHiddenWindow::onlineStateChanged);
    connect(_networkReachability, &NetworkReachability::onlineStateChanged, manager,
            &UserManager::onlineStateChanged);
    connect(manager, SIGNAL(checkNetwork()), _networkReachability, SLOT(configurationUpdateCompleted()));
    connect(manager, &UserManager::userDidStartLogin, this, &RootHiddenWindow::userDidStartLogin);
    connect(manager, &UserManager::userDidFinishLogin, this, &RootHiddenWindow::userDidFinishLogin);
    connect(manager, &UserManager::userDidFailLogin, this, &RootHiddenWindow::userDidFailLogin);
    connect(manager, &UserManager::userDidLogout, this, &RootHiddenWindow::userDidLogout);

    userDidStartLogin();
    // Nobody is signed in yet: this report schedules the login dialog whatever the network
    // says; the dialog itself signs in when the stored account allows it.
    emit _networkReachability->onlineStateChanged(true);
}

RootHiddenWindow::~RootHiddenWindow()
{
    if (_contextMenuService) {
        _contextMenuService->quit();
        _contextMenuService->wait();
        _contextMenuService.reset();
    }
    HotKeyService::uninstall(_hotKeys.get());
}

QAction *RootHiddenWindow::addAction(const QString &name, const QString &text, const QString &icon,
                                     void (RootHiddenWindow::*slot)())
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    if (!icon.isEmpty())
        action->setIcon(QIcon(icon));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

QString RootHiddenWindow::outChainTitle(const QStringList &paths)
{
    if (paths.isEmpty())
        return QString();
    // The file manager's commands carry item paths ("\\" first and between names); a local
    // path has "/" between names, and a backslash there is part of a name.
    QString first = paths.first();
    const QChar separator = first.startsWith(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    while (first.size() > 1 && first.endsWith(separator))
        first.chop(1);
    QString title = first.section(separator, -1);
    if (paths.size() >= 2)
        title += QStringLiteral("等");
    return title;
}

// --- tray icon and menu -----------------------------------------------------------------

void RootHiddenWindow::setSignedInIcon(bool signedIn)
{
    _trayIcon->setIcon(trayIconFor(signedIn));
}

void RootHiddenWindow::rebuildTrayMenu()
{
    _trayMenu->clear();
    // While the sync folder moves the tray offers nothing: no login, logout or quit may
    // start in the middle of it.
    if (session()->isMovingSyncFolder()) {
        _trayMenu->addAction(QStringLiteral("正在移动同步盘…"))->setEnabled(false);
        return;
    }
    _trayMenu->addAction(_syncAction);
    _trayMenu->addSeparator();
    _trayMenu->addAction(_openMainPanelAction);
    _trayMenu->addAction(_openSyncDirAction);
    _trayMenu->addSeparator();
    _trayMenu->addAction(_upDownAction);
    _trayMenu->addAction(_taShareAction);
    _trayMenu->addSeparator();
    _trayMenu->addAction(_setupAction);
    _trayMenu->addAction(_aboutAction);
    _trayMenu->addSeparator();
    if (session()->state() == UserManager::LoggedIn && session()->isMultiCompanyUser())
        _trayMenu->addAction(_changeCompanyAction);
    _trayMenu->addAction(_logInOutAction);
    _trayMenu->addAction(_quitAction);
}

void RootHiddenWindow::userDidStartLogin()
{
    const int state = session()->state();
    _logInOutAction->setEnabled(state != UserManager::LoggingIn);
    _logInOutAction->setText(state == UserManager::LoggedOut  ? QStringLiteral("登录")
                             : state == UserManager::LoggingIn ? QStringLiteral("登录中...")
                                                               : QStringLiteral("注销"));
    const bool signedIn = state == UserManager::LoggedIn;
    for (QAction *action : {_openSyncDirAction, _openMainPanelAction, _upDownAction, _taShareAction, _setupAction,
                            _syncAction})
        action->setEnabled(signedIn);
}

void RootHiddenWindow::userDidFailLogin(const HTTPErrorSP &)
{
    userDidStartLogin();
}

void RootHiddenWindow::setRootHiddenWindowLoginEnable(bool enabled)
{
    _logInOutAction->setEnabled(enabled);
}

namespace {

SyncEngine *currentSyncEngine()
{
    SessionServices *services = SessionServices::installed();
    return services ? services->syncEngine() : nullptr;
}

bool isSyncRunning(const SyncEngine *engine)
{
    return engine && (engine->currentState() == SyncEngine::Analysing || engine->currentState() == SyncEngine::Syncing);
}

} // namespace

void RootHiddenWindow::syncProgressChanged()
{
    // The engine's own state counts, not the one a report carried.
    const SyncEngine *engine = currentSyncEngine();
    if (!engine) {
        _syncAction->setText(QStringLiteral("立即同步"));
        return;
    }
    const bool running = isSyncRunning(engine);
    _syncAction->setText(running ? QStringLiteral("暂停同步") : QStringLiteral("立即同步"));
    _syncAction->setIcon(QIcon(running ? QStringLiteral(":/images/tray/tray_stop.png")
                                       : QStringLiteral(":/images/tray/tray_sync.png")));
}

void RootHiddenWindow::toggleSync()
{
    SyncEngine *engine = currentSyncEngine();
    if (!engine) {
        qInfo() << "no sync engine runs in this session: nothing to start or pause";
        return;
    }
    if (isSyncRunning(engine))
        engine->stopSyncing(true);
    else
        engine->syncNow();
}

void RootHiddenWindow::showBalloon(const QString &text, int hintMs)
{
    qInfo().noquote() << "tray balloon:" << text;
    _trayIcon->showMessage(QString(), text, QSystemTrayIcon::Information, hintMs);
}

void RootHiddenWindow::showTrayToolTipSlot(const QString &text)
{
    showBalloon(text, kTransferBalloonHint);
    // Whatever number of balloons came, one click opens the transfer list once.
    connect(_trayIcon, &QSystemTrayIcon::messageClicked, this, &RootHiddenWindow::showTransferQueueDialog,
            Qt::UniqueConnection);
}

void RootHiddenWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (session()->isMovingSyncFolder()) {
        BaseDialog::activateDialog(QStringLiteral("SyncFolderMoveDialog"));
        return;
    }
    // What the tray holds comes first: unread box messages, then failed uploads, then
    // failed downloads.
    if (_trayFlicker->hasBoxMessages()) {
        _trayFlicker->showBoxMessages();
        return;
    }
    if (_trayFlicker->hasFailedUploads()) {
        _trayFlicker->showFailedUploads();
        return;
    }
    if (_trayFlicker->hasFailedDownloads()) {
        _trayFlicker->showFailedDownloads();
        return;
    }
    if (session()->state() == UserManager::LoggedIn) {
        if (BaseDialog::activateDialog(kMainWindow))
            return;
        WindowRegistry::run(kMainWindow, {{QStringLiteral("page"), QStringLiteral("cloudDisk")}});
        return;
    }
    showLoginDlgByClickTray();
}

// --- session flow -----------------------------------------------------------------------

void RootHiddenWindow::showLoginDialog()
{
    if (BaseDialog *open = BaseDialog::findDialog(kLoginDialog)) {
        BaseDialog::activateDialog(kLoginDialog);
        static_cast<LoginDialog *>(open)->stopUpdateDownload();
        return;
    }
    LoginDialog dialog(false, false, false);
    qInfo() << "login dialog opened";
    connect(&dialog, &LoginDialog::setRootHiddenWindowLoginEnable, this,
            &RootHiddenWindow::setRootHiddenWindowLoginEnable);
    // Closing the login dialog without signing in ends the program.
    if (dialog.exec() != QDialog::Accepted)
        quit();
}

void RootHiddenWindow::showLoginDlgByClickTray()
{
    if (BaseDialog::activateDialog(kLoginDialog)) {
        qInfo() << "the open login dialog was brought forward";
        return;
    }
    LoginDialog dialog(false, true, false);
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        quit();
}

void RootHiddenWindow::showRequested()
{
    if (session()->state() == UserManager::LoggedIn) {
        QTimer::singleShot(kShowMainWindowDelay, this, &RootHiddenWindow::showCircleDiskDialog);
        return;
    }
    // Opened inside the request: the later start waits until this dialog closes.
    showLoginDlgByClickTray();
}

void RootHiddenWindow::userDidFinishLogin()
{
    setSignedInIcon(true);
    SessionServices *services = SessionServices::installed();
    if (FileTransferTaskQueue *queue = services ? services->transferTaskQueue() : nullptr) {
        connect(queue, &FileTransferTaskQueue::stateChanged, _trayFlicker, &TrayFlicker::fileTransferStateChanged);
        connect(queue, &FileTransferTaskQueue::showTrayToolTip, this, &RootHiddenWindow::showTrayToolTipSlot);
    } else {
        qInfo() << "no transfer queue in this session: the tray shows no transfer notices";
    }
    if (SyncEngine *engine = currentSyncEngine()) {
        connect(engine, &SyncEngine::syncProgressChanged, this, &RootHiddenWindow::syncProgressChanged);
        // A sync run that failed is tried again sooner once the network has changed.
        connect(_networkReachability, &NetworkReachability::onlineStateChanged, engine,
                &SyncEngine::networkStateChanged);
    } else {
        qInfo() << "no sync engine in this session: the tray's sync entry only offers a sync";
    }
    userDidStartLogin();
    // Box messages reach the tray while the main window is closed; connected once for the
    // run, so a message of a later login is not listed twice.
    if (!_trayDataConnected) {
        _trayDataConnected = true;
        connect(session(), &UserManager::updateTrayData, _trayFlicker, &TrayFlicker::mqttMsgArrived);
        connect(session(), &UserManager::removeTrayData, _trayFlicker, &TrayFlicker::removeTrayDataSlot);
    }
    // Before the main window: a modal window opened there must not hold back the push channel.
    startPushChannel();
    // The main window waits for the login's local services hub; a build that registers none
    // has nothing to wait for.
    LocalServicesHub *hub = services ? services->cacheService() : nullptr;
    if (!hub) {
        openMainWindowAfterLogin();
        return;
    }
    connect(hub, &LocalServicesHub::showTrayToolTip, this, &RootHiddenWindow::showNoticeBalloon, Qt::UniqueConnection);
    if (hub->isRunning())
        cacheReady();
    else
        connect(hub, &LocalServicesHub::cacheReady, this, &RootHiddenWindow::cacheReady, Qt::UniqueConnection);
}

void RootHiddenWindow::startPushChannel()
{
    QObject *handler = pushHandler();
    if (!handler) {
        qInfo() << "no push channel in this session: new messages are not announced";
        return;
    }
    // Each login has a handler of its own, so these connections are made once per handler.
    connect(handler, SIGNAL(newMqttMsgArrived(QVariantList)), session(), SLOT(mqttMsgArrived(QVariantList)));
    connect(handler, SIGNAL(userLogOut()), _trayFlicker, SLOT(userLogOut()));
    QMetaObject::invokeMethod(handler, "startMQTTService");
}

void RootHiddenWindow::openMainWindowAfterLogin()
{
    // Once the login's reply has been handled, and shown rather than run: the login dialog
    // closes and the login's last request goes out while it stays open.
    QTimer::singleShot(0, this, [] {
        if (session()->state() != UserManager::LoggedIn || BaseDialog::activateDialog(kMainWindow))
            return;
        WindowRegistry::show(kMainWindow, {{QStringLiteral("page"), QStringLiteral("cloudDisk")}});
    });
}

void RootHiddenWindow::cacheReady()
{
    startContextMenuService();
    openMainWindowAfterLogin();
}

void RootHiddenWindow::startContextMenuService()
{
    if (!_contextMenuService) {
        _contextMenuService = ContextMenuCommands::create();
        if (!_contextMenuService)
            return;
        connect(_contextMenuService.get(), &ContextMenuCommands::shareFileSignal, this,
                &RootHiddenWindow::shareFileByMenu);
        connect(_contextMenuService.get(), &ContextMenuCommands::sendFileSignal, this,
                &RootHiddenWindow::sendFileByMenu);
        connect(_contextMenuService.get(), &ContextMenuCommands::createOutChainSignal, this,
                &RootHiddenWindow::createOutChainByMenu);
        connect(_contextMenuService.get(), &ContextMenuCommands::showFileVersionSignal, this,
                &RootHiddenWindow::showHistoryVersion);
    }
    if (!_contextMenuService->isRunning())
        _contextMenuService->start();
}

void RootHiddenWindow::showNoticeBalloon(const QString &text)
{
    showBalloon(text, kNoticeBalloonHint);
}

void RootHiddenWindow::userDidLogout(bool forget)
{
    // What the tray held belongs to the account that left: the push channel reports the
    // logout to the tray (userLogOut) as it stops.
    if (QObject *handler = pushHandler()) {
        QMetaObject::invokeMethod(handler, "stopMQTTService");
    } else {
        qInfo() << "no push channel in this session: the tray is emptied here";
        _trayFlicker->userLogOut();
    }
    userDidStartLogin();
    _syncAction->setText(QStringLiteral("立即同步"));
    if (forget)
        QTimer::singleShot(kLoginAfterLogoutDelay, this, &RootHiddenWindow::showLoginDialog);
    setSignedInIcon(false);
}

void RootHiddenWindow::onlineStateChanged(bool online)
{
    const int state = session()->state();
    if (online) {
        if (state == UserManager::LoggedOut)
            QTimer::singleShot(kLoginDialogDelay, this, &RootHiddenWindow::showLoginDialog);
        return;
    }
    if (state == UserManager::LoggedIn) {
        showBalloon(QStringLiteral("连接服务器失败，请检查网络设置！"), kOfflineBalloonHint);
        BaseDialog::closeAllDialogsExcept({kLoginDialog});
        QTimer::singleShot(kLogoutWhenOfflineDelay, this, qOverload<>(&RootHiddenWindow::logout));
    } else if (state == UserManager::LoggedOut && !session()->user()->autoLogin()) {
        QTimer::singleShot(kLoginDialogDelay, this, &RootHiddenWindow::showLoginDialog);
    }
}

void RootHiddenWindow::toggleLogInOff()
{
    BaseDialog::closeAllDialogsExcept({kLoginDialog});
    switch (session()->state()) {
    case UserManager::LoggedOut:
        showLoginDialog();
        break;
    case UserManager::LoggedIn:
        session()->logout(true);
        break;
    default:
        break;
    }
}

void RootHiddenWindow::changedCompany()
{
    BaseDialog::closeAllDialogsExcept({});
    LoginDialog dialog(true, false, false);
    dialog.prepareCompanySwitch();
    dialog.exec();
}

void RootHiddenWindow::quit()
{
    BaseDialog::closeAllDialogsExcept({});
    session()->logout(false);
    QCoreApplication::quit();
}

void RootHiddenWindow::logout(bool keep)
{
    session()->logout(!keep);
}

void RootHiddenWindow::logout()
{
    logout(true);
}

// --- windows ----------------------------------------------------------------------------

void RootHiddenWindow::shareFileByMenu(const QStringList &rids, const QStringList &paths)
{
    const QString kind = QStringLiteral("ShareToDialog");
    BaseDialog::closeDialog(kind);
    WindowRegistry::run(kind, {{QStringLiteral("rids"), rids}, {QStringLiteral("paths"), paths}});
}

void RootHiddenWindow::sendFileByMenu(const QStringList &rids, const QStringList &paths)
{
    const QString kind = QStringLiteral("SendToCircleDiskDialog");
    BaseDialog::closeDialog(kind);
    WindowRegistry::run(kind, {{QStringLiteral("rids"), rids}, {QStringLiteral("paths"), paths}});
}

void RootHiddenWindow::createOutChainByMenu(const QStringList &fileRids, const QStringList &folderRids,
                                            const QStringList &paths)
{
    const QString kind = QStringLiteral("CreateOutChainDialog");
    BaseDialog::closeDialog(kind);
    WindowRegistry::run(kind, {{QStringLiteral("title"), outChainTitle(paths)},
                               {QStringLiteral("fileRids"), fileRids},
                               {QStringLiteral("folderRids"), folderRids}});
}

void RootHiddenWindow::showHistoryVersion(const QString &rid)
{
    const QString kind = QStringLiteral("FileRevisionDialog");
    BaseDialog::closeDialog(kind);
    WindowRegistry::run(kind, {{QStringLiteral("rid"), rid}, {QStringLiteral("kind"), 0}});
}

bool RootHiddenWindow::openMainWindowOn(const QVariantMap &arguments)
{
    return WindowRegistry::raiseOrRun(kMainWindow, arguments);
}

void RootHiddenWindow::showCircleDiskDialog()
{
    if (BaseDialog::activateDialog(kMainWindow))
        return;
    WindowRegistry::run(kMainWindow, {{QStringLiteral("page"), QStringLiteral("cloudDisk")}});
}

void RootHiddenWindow::showTransferQueueDialog()
{
    // The balloon's click is used once.
    disconnect(_trayIcon, &QSystemTrayIcon::messageClicked, this, &RootHiddenWindow::showTransferQueueDialog);
    openMainWindowOn({{QStringLiteral("hideShadowTips"), true},
                      {QStringLiteral("page"), QStringLiteral("cloudDisk")},
                      {QStringLiteral("showUpDownList"), true}});
}

void RootHiddenWindow::showSharersDialog()
{
    openMainWindowOn({{QStringLiteral("hideShadowTips"), true}, {QStringLiteral("page"), QStringLiteral("taShare")}});
}

void RootHiddenWindow::showOptionsDialog()
{
    const QString kind = QStringLiteral("PreferenceDialog");
    if (BaseDialog::activateDialog(kind))
        return;
    WindowRegistry::run(kind, {{QStringLiteral("position"), QPoint(width() / 2, height() / 2)}},
                        [this](QWidget *dialog) {
                            connect(dialog, SIGNAL(startChangeSyncDir(QString)), this,
                                    SLOT(startChangeSyncDir(QString)));
                        });
}

void RootHiddenWindow::startChangeSyncDir(const QString &path)
{
    // Logs out keeping the password, moves the folder and signs in again; a refused move
    // leaves everything in the old folder and says why.
    QString error;
    if (!session()->changeSyncDir(path, &error) && !error.isEmpty())
        BaseMessageBox::critical(error);
}

void RootHiddenWindow::about()
{
    if (BaseDialog::activateDialog(QStringLiteral("AboutDialog")))
        return;
    AboutDialog dialog;
    dialog.exec();
}

void RootHiddenWindow::browseToSyncDir()
{
    if (session()->state() != UserManager::LoggedIn) {
        showLoginDlgByClickTray();
        return;
    }
    gAppBrowseToSyncDir(session()->user()->syncDirPath(), session()->cacheService());
}

void RootHiddenWindow::captureScreenSlot()
{
    _screenShotWidget = WindowRegistry::create(QStringLiteral("ScreenShotWidget"), QVariantMap());
    if (!_screenShotWidget)
        return;
    connect(_screenShotWidget.get(), SIGNAL(captureScreenSignal(QPixmap)), this,
            SLOT(uploadCaptureScreenPix(QPixmap)));
    _screenShotWidget->showFullScreen();
}

void RootHiddenWindow::uploadCaptureScreenPix(const QPixmap &pixmap)
{
    // The tool has put the picture on the clipboard; the main window sends it only into a chat
    // it shows.
    if (!WindowRegistry::applyToOpen(kMainWindow, {{QStringLiteral("capture"), pixmap}}))
        qInfo() << "no main window is open: the screen capture stays on the clipboard";
}

void RootHiddenWindow::captureMsgSlot()
{
    trayIconActivated(QSystemTrayIcon::Trigger);
}
