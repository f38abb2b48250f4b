#pragma once

#include "BaseRestClient.h"
#include "CurrentUserSource.h"
#include "ForcedLogoutHandler.h"
#include "HTTPRequest.h"
#include "LocalServicesHub.h"
#include "SessionServices.h"

#include <QMutex>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class GlobalDatabase;
class UnreadCountPullTask;
class User;
class VersionUpdater;

// The session manager: whether somebody is signed in, the signed-in account, everything the
// client asks the server about the account, and the objects that live only while somebody is
// signed in. One instance for the whole run (sharedInstance()); it installs itself as the
// current-user source, the forced-logout handler and the session services of the engines.
class UserManager : public BaseRestClient, public CurrentUserSource, public ForcedLogoutHandler,
                    public SessionServices
{
    Q_OBJECT
public:
    enum State { LoggedOut = 0, LoggingIn = 1, LoggedIn = 2 };
    // The tag each request carries, so the replies can be told apart.
    enum RequestTag { AccountTag = 0, LoginDetailsTag = 1, DetailsTag = 2, PasswordTag = 3, LoginLogTag = 4 };
    // The code of a login the session itself refuses (no server or transport code).
    enum LocalErrorCode { SyncDirMissingError = -100 };

    static UserManager *sharedInstance();
    // Ends the singleton (at program exit, and between test cases): logs nothing out.
    static void destroySharedInstance();
    ~UserManager() override;

    // Login, first step: the account request.
    void login();
    void login(const QString &userName, const QString &password, bool autoSavePassword);
    // Second step for the company the login dialog chose.
    void loginWithCompany(const QVariantMap &company, bool keepAutoLogin);
    void loadUserDetails(bool login);
    void cancelLogin();
    QVariant currentCompany() const;

    int state() const { return _state; }
    // While the sync folder moves, nothing signs in or out.
    bool isMovingSyncFolder() const { return _movingSyncFolder; }
    User *user() const { return _user.get(); }
    GlobalDatabase *globalDatabase() const { return _globalDatabase.get(); }
    VersionUpdater *versionUpdater() const { return _versionUpdater.get(); }
    UnreadCountPullTask *unreadCountPullTask() const { return _unreadCountPullTask.get(); }
    bool isOnline() const { return _online; }
    QString pushServerUri() const { return QStringLiteral("tcp://") + _pushHost; }
    QString syncDiskId() const override;
    bool isMultiCompanyUser() const;
    unsigned captureScreenHotkey() const { return _captureScreenHotkey; }
    unsigned captureMsgHotkey() const { return _captureMsgHotkey; }
    unsigned sendMsgShortcut() const { return _sendMsgShortcut; }

    // Account setters of the login dialog; nothing here is stored unless said so.
    void setCredentials(const QString &userName, const QString &password);
    void setAutoLoginFlag(bool autoLogin);
    void setAutoLogin(int checkState, bool persist);
    void resetCompany();
    void setMultiCompanyUser(bool multi);
    void setSyncDiskid(const QVariantMap &company);

    // Logout, password and the per-user settings.
    void logout(bool forget);
    // Ends the session as 注销 does: the session's windows close first (all but the login
    // dialog), so none of them is left sending requests for an account that signed out.
    void closeWindowsAndLogout(bool forget);
    // Sends the new password; its answer stores exactly this password. One change at a time:
    // while one is in flight another is refused (false, nothing sent, no signal), so the
    // answer of the first is not taken for a second one.
    bool changePassword(const QString &newPassword);
    bool isChangingPassword() const { return !_passwordRequest.isNull(); }
    int revision() const;
    bool cachedDiskSpace(qint64 *total, qint64 *used) const;
    void updateSyncDiskSpace(const QVariantMap &reply, bool writeRevision) override;
    QString circleFlowOrderId() const;
    int circleFlowCount() const;
    void setCircleFlowState(const QString &orderId, int count);
    void emitCdFlowActionCountChanged();
    void setOption(const QString &key, const QVariant &value);
    QVariant option(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setSyncDirPath(const QString &path, bool save);
    // Moves the sync folder to path while nobody is signed in, then signs in again on the
    // folder that holds the content: the new one, or the old one when the move failed
    // (error says why). Nothing happens for an empty path or the current folder.
    bool changeSyncDir(const QString &path, QString *error);
    static bool ensureSyncDirValid(const QString &path);
    // A recorded sync folder without its hidden folder is not the folder that was synced (an
    // unmounted disk, a folder moved away), nor is one that became a symbolic link (moved
    // away, a link left in its place). A login never makes it anew: the whole disk would be
    // downloaded into an empty stand-in, on a mount point onto the wrong disk. False for an
    // empty path (nothing recorded yet).
    static bool isRecordedSyncDirMissing(const QString &path);
    // What the user is told then.
    static QString missingSyncDirMessage(const QString &path);
    void setDownloadDir(const QString &dir);
    void setSendMsgShortcut(const unsigned &code);
    void setCaptureScreenHotkey(const unsigned &code);
    void setCaptureMsgHotkey(const unsigned &code);
    void setWebFilterFormats(const QStringList &formats) override;
    QStringList webFilterFormats() const override;
    // The key the new password is encrypted with: "SERVER/PASSWORD_KEY" of "config.ini",
    // the server's default when absent. Empty means none is configured.
    static QString passwordChangeKey();

    // CurrentUserSource
    User *currentUser() override { return _user.get(); }
    // ForcedLogoutHandler
    bool isSignedIn() const override { return _state == LoggedIn; }
    void endSession(const HTTPErrorSP &error) override;
    // SessionServices
    FileTransferTaskQueue *transferTaskQueue() override { return _transferTaskQueue.get(); }
    FileSyncerQueue *fileSyncerQueue() override { return _fileSyncerQueue.get(); }
    LocalServicesHub *cacheService() override { return _cacheService.get(); }
    // The hub owns the login's engine.
    SyncEngine *syncEngine() override { return _cacheService ? _cacheService->syncEngine() : nullptr; }
    QObject *pushMessageHandler() override { return _pushMessageHandler.get(); }
    FolderTransfers *folderTransfers() override { return _folderTransfers.get(); }
    QObject *chatUploadSender() override { return _chatUploadSender.get(); }
    QString syncDirPath() const override;

public slots:
    void onlineStateChanged(bool online);
    // The login's sync folder has gone or became a link (the engine paused; message is its
    // notice): the user chooses to wait until it is back (sync now then goes on) or to sign
    // in again, where the login asks as it does for a folder missing at start (restore it or
    // choose another one).
    void askAboutUnavailableSyncFolder(const QString &message);
    void mqttMsgArrived(const QVariantList &boxMessages);

signals:
    void userDidStartLogin();
    void userIsPartOfCompanies(const QVariantList &companies);
    void userDidFinishLogin();
    void userDidFailLogin(const HTTPErrorSP &error);
    void userDidLogout(bool forget);
    void userDidFailLoadDetails(const HTTPErrorSP &error);
    void userSyncDiskUsedSpaceChanged();
    void didFinishChangePassword();
    void didFailChangePassword(const HTTPErrorSP &error);
    void cdFlowActionCountChanged();
    void checkNetwork();
    void privateMsgComing(const QVariantList &boxMessages);
    // Also emitted by the main window, to hand box messages to the tray.
    void updateTrayData(const QVariantList &boxMessages);
    void removeTrayData(const QString &id);
    void syncFolderMoveRunning(bool running);

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    UserManager();
    // extra rides on the request (beside its tag) to its answer.
    void sendRequest(RequestTag tag, const QString &path, const QString &method, const QByteArray &body,
                     const QVariantMap &extra = QVariantMap());
    void clearLoginIdentity();
    void completeLogin();
    bool settleUnfinishedMove(const QString &syncDir, QString *settledDir, QString *error);
    // Moves the folder on a worker, showing the progress once it takes a while.
    bool relocateShowingProgress(const QString &oldDir, const QString &newDir, QString *error);
    bool refusedWhileMoving(const char *what) const;
    void dropPerLoginObjects(bool logoutOrder);
    void registerHotKeys();
    static int tagOf(const HTTPRequestSP &request);

    int _state = LoggedOut;
    bool _movingSyncFolder = false;
    // The question about a sync folder that has gone is open (every sync now repeats it).
    bool _askingAboutSyncFolder = false;
    mutable QMutex _webFilterFormatsMutex;
    QStringList _webFilterFormats;
    QString _pushHost;
    bool _online = true;
    QVariantList _users;
    unsigned _sendMsgShortcut = 0;
    unsigned _captureScreenHotkey = 0;
    unsigned _captureMsgHotkey = 0;
    std::unique_ptr<GlobalDatabase> _globalDatabase;
    std::unique_ptr<User> _user;
    std::shared_ptr<LocalServicesHub> _cacheService;
    std::shared_ptr<FileTransferTaskQueue> _transferTaskQueue;
    std::shared_ptr<FileSyncerQueue> _fileSyncerQueue;
    // Both use the transfer queue: made after it, dropped before it.
    std::shared_ptr<FolderTransfers> _folderTransfers;
    std::shared_ptr<QObject> _chatUploadSender;
    std::shared_ptr<QObject> _pushMessageHandler;
    std::unique_ptr<VersionUpdater> _versionUpdater;
    std::unique_ptr<UnreadCountPullTask> _unreadCountPullTask;
    HTTPRequestSP _loginRequest;
    // Weak: a request the queue drops unanswered no longer counts as in flight.
    HTTPRequestWP _passwordRequest;
};
