#pragma once

#include "BaseDialog.h"
#include "BaseError.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class ContextMenuCommands;
class NetworkReachability;
class QAction;
class QMenu;
class TrayFlicker;
class VekApplication;
class X11HotKeyService;

// The program's invisible top-level window, which owns everything in the notification
// area: the tray icon and its menu, the tray flasher, the reachability monitor and the
// global hot keys. It decides when the login dialog opens, follows the session's login and
// logout, goes offline and online, answers the show request of a later start, ends the
// program, and turns tray entries, hot keys and file-manager commands into windows (the
// windows of later subsystems through the window registry). Never shown; GUI thread only.
class RootHiddenWindow : public BaseDialog
{
    Q_OBJECT
public:
    explicit RootHiddenWindow(VekApplication *application, QWidget *parent = nullptr);
    ~RootHiddenWindow() override;

    // The title of an external link for a selection: the first item's name (its item path or
    // local path), followed by "等" when more than one item is selected.
    static QString outChainTitle(const QStringList &paths);

public slots:
    // A later start asked this instance to show itself.
    void showRequested();

    // File-manager commands: an open dialog of the kind is closed and a new one built.
    void shareFileByMenu(const QStringList &rids, const QStringList &paths);
    void sendFileByMenu(const QStringList &rids, const QStringList &paths);
    void createOutChainByMenu(const QStringList &fileRids, const QStringList &folderRids, const QStringList &paths);
    void showHistoryVersion(const QString &rid);
    // Tray entries and hot keys: an open window is brought forward.
    void showCircleDiskDialog();
    void showTransferQueueDialog();
    void showSharersDialog();
    void showOptionsDialog();
    void startChangeSyncDir(const QString &path);
    void about();
    void browseToSyncDir();
    void captureScreenSlot();
    void uploadCaptureScreenPix(const QPixmap &pixmap);
    void captureMsgSlot();

private slots:
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void toggleSync();
    void changedCompany();
    void toggleLogInOff();
    void quit();
    void logout(bool keep);
    void logout();
    void showLoginDialog();
    void showLoginDlgByClickTray();
    void userDidStartLogin();
    void userDidFinishLogin();
    void userDidFailLogin(const HTTPErrorSP &error);
    void userDidLogout(bool forget);
    void syncProgressChanged();
    void onlineStateChanged(bool online);
    void showTrayToolTipSlot(const QString &text);
    void cacheReady();
    void showNoticeBalloon(const QString &text);
    void setRootHiddenWindowLoginEnable(bool enabled);
    void rebuildTrayMenu();

private:
    QAction *addAction(const QString &name, const QString &text, const QString &icon, void (RootHiddenWindow::*slot)());
    void showBalloon(const QString &text, int hintMs);
    void setSignedInIcon(bool signedIn);
    bool openMainWindowOn(const QVariantMap &arguments);
    void startPushChannel();
    void openMainWindowAfterLogin();
    void startContextMenuService();

    std::unique_ptr<X11HotKeyService> _hotKeys;
    // Made on the first cacheReady(); outlives logins (it answers nothing while signed out).
    std::unique_ptr<ContextMenuCommands> _contextMenuService;
    QSystemTrayIcon *_trayIcon = nullptr;
    QMenu *_trayMenu = nullptr;
    std::unique_ptr<QWidget> _screenShotWidget;
    QAction *_openSyncDirAction = nullptr;
    QAction *_openMainPanelAction = nullptr;
    QAction *_upDownAction = nullptr;
    QAction *_taShareAction = nullptr;
    QAction *_syncAction = nullptr;
    QAction *_setupAction = nullptr;
    QAction *_aboutAction = nullptr;
    QAction *_changeCompanyAction = nullptr;
    QAction *_logInOutAction = nullptr;
    QAction *_quitAction = nullptr;
    NetworkReachability *_networkReachability = nullptr;
    TrayFlicker *_trayFlicker = nullptr;
    bool _trayDataConnected = false;
};
