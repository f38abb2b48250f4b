#include "UserManager.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "BaseDialog.h"
#include "BaseMessageBox.h"
#include "CRegistry.h"
#include "DesCipher.h"
#include "FormatHelpers.h"
#include "GlobalDatabase.h"
#include "SyncFolderRelocation.h"
#include "HTTPUserInfo.h"
#include "HotKeyCode.h"
#include "HotKeyService.h"
#include "ItemPath.h"
#include "JSONResponseHandler.h"
#include "SessionObjectFactories.h"
#include "SyncFolderMoveDialog.h"
#include "ShellHelpers.h"
#include "UnreadCountPullTask.h"
#include "User.h"
#include "UserDatabase.h"
#include "VersionUpdater.h"
#include "WindowRegistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkReply>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <atomic>

namespace {

std::atomic<UserManager *> gInstance{nullptr};
QMutex gInstanceMutex;

const wchar_t *const kNamespaceClassKey = L"CLSID\\{2D744CA6-144C-4E07-B42E-85BBAC321C44}";
const char *const kDefaultPasswordKey = "VekPasswordChangeKey";

// The keys of a request's user info.
const QString kTagKey = QStringLiteral("tag");
const QString kNewPasswordKey = QStringLiteral("password");

// The application's "config.ini" keys of the hot keys and the send key.
const QString kSendMsgShortcutKey = QStringLiteral("App/sendmsgshortcut");
const QString kCaptureScreenKey = QStringLiteral("App/capturescreenhotkey");
const QString kCaptureMsgKey = QStringLiteral("App/capturemsghotkey");

void writeConfigValue(const QString &key, const QVariant &value)
{
    ConfigIniSettings settings(ConfigIniSettings::ForWriting);
    settings.setValue(key, value);
}

QString shellExtensionPath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/vekshellext.dll"));
}

void setString(HKEY root, const QString &key, const QString &name, const QString &value)
{
    const std::wstring keyText = key.toStdWString();
    const std::wstring nameText = name.toStdWString();
    const std::wstring valueText = value.toStdWString();
    CRegistry registry(root, keyText.c_str(), KEY_ALL_ACCESS, true);
    registry.setStringValue(valueText.c_str(), name.isEmpty() ? nullptr : nameText.c_str());
}

// The file manager's entry for the sync folder, in the registry stand-in: the status service
// takes the folder from its "Target".
void writeNamespaceEntry(const QString &syncDir)
{
    const QString classKey = QString::fromWCharArray(kNamespaceClassKey);
    const QString title = QStringLiteral("书匣同步盘");
    const QString tip = QStringLiteral("从这里进入书匣同步盘");
    setString(HKEY_CLASSES_ROOT, classKey, QString(), title);
    setString(HKEY_CLASSES_ROOT, classKey, QStringLiteral("InfoTip"), tip);
    setString(HKEY_CLASSES_ROOT, classKey + QStringLiteral("\\DefaultIcon"), QString(),
              shellExtensionPath() + QStringLiteral(",4"));
    setString(HKEY_CLASSES_ROOT, classKey + QStringLiteral("\\InprocServer32"), QString(), QStringLiteral("shdocvw.dll"));
    setString(HKEY_CLASSES_ROOT, classKey + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
              QStringLiteral("Apartment"));
    setString(HKEY_CLASSES_ROOT, classKey + QStringLiteral("\\Instance"), QString(), QString());
    setString(HKEY_CLASSES_ROOT, classKey + QStringLiteral("\\Instance"), QStringLiteral("CLSID"),
              QStringLiteral("{0AFACED1-E828-11D1-9187-B532F1E9575D}"));
    setString(HKEY_CLASSES_ROOT, classKey + QStringLiteral("\\Instance\\InitPropertyBag"), QStringLiteral("Target"),
              syncDir);
    {
        const std::wstring shellFolder = QString(classKey + QStringLiteral("\\ShellFolder")).toStdWString();
        CRegistry registry(HKEY_CLASSES_ROOT, shellFolder.c_str(), KEY_ALL_ACCESS, true);
        registry.setDwordValue(0xF8801148, L"Attributes");
        registry.setStringValue(L"", L"PinToNameSpaceTree");
        registry.setStringValue(L"", L"wantsFORPARSING");
        registry.setStringValue(L"", L"QueryForOverlay");
    }
    CRegistry(HKEY_CURRENT_USER,
              L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\Namespace\\"
              L"{2D744CA6-144C-4E07-B42E-85BBAC321C44}",
              KEY_ALL_ACCESS, true);
    const QString userClassKey = QStringLiteral("Software\\Classes\\") + classKey;
    setString(HKEY_CURRENT_USER, userClassKey, QString(), title);
    setString(HKEY_CURRENT_USER, userClassKey, QStringLiteral("InfoTip"), tip);
    setString(HKEY_CURRENT_USER, userClassKey + QStringLiteral("\\Instance"), QString(), QString());
    setString(HKEY_CURRENT_USER, userClassKey + QStringLiteral("\\Instance\\InitPropertyBag"),
              QStringLiteral("Target"), syncDir);
}

QSettings userOptions()
{
    return QSettings(gAppUserOptionsPath(), QSettings::IniFormat);
}

// The options live in the hidden folder, which QSettings makes when it writes into a missing
// one: a hidden folder that has gone (with the sync folder) is never made anew for them, as
// it marks the folder that was synced.
bool userOptionsWritable(const char *what)
{
    const bool there = gAppUserHiddenDirExists();
    if (!there)
        qWarning().noquote() << "the sync folder's hidden folder is missing;" << what << "is not stored:"
                             << gAppUserHiddenDir();
    return there;
}

// Whether key now holds value; false when it held it already.
bool storeIfChanged(QSettings &settings, const QString &key, qint64 value)
{
    if (settings.contains(key) && settings.value(key).toLongLong() == value)
        return false;
    settings.setValue(key, value);
    return true;
}

} // namespace

UserManager *UserManager::sharedInstance()
{
    UserManager *instance = gInstance.load();
    if (!instance) {
        QMutexLocker locker(&gInstanceMutex);
        instance = gInstance.load();
        if (!instance) {
            instance = new UserManager; // owned by the singleton slot, ended by destroySharedInstance()
            gInstance.store(instance);
        }
    }
    return instance;
}

void UserManager::destroySharedInstance()
{
    QMutexLocker locker(&gInstanceMutex);
    delete gInstance.exchange(nullptr);
}

UserManager::UserManager()
    : BaseRestClient(nullptr)
    , _globalDatabase(std::make_unique<GlobalDatabase>(QStringLiteral("GlobalDBConnection")))
    , _user(std::make_unique<User>(_globalDatabase->loadLastLoginUser()))
    , _versionUpdater(std::make_unique<VersionUpdater>())
    , _unreadCountPullTask(std::make_unique<UnreadCountPullTask>())
{
    const ConfigIniSettings config;
    _sendMsgShortcut = config.value(kSendMsgShortcutKey, 0).toUInt();
    _captureScreenHotkey = config.value(kCaptureScreenKey, 0).toUInt();
    _captureMsgHotkey = config.value(kCaptureMsgKey, 0).toUInt();
    CurrentUserSource::install(this);
    ForcedLogoutHandler::install(this);
    SessionServices::install(this);
    registerHotKeys();
}

UserManager::~UserManager()
{
    SessionServices::uninstall(this);
    ForcedLogoutHandler::uninstall(this);
    // The per-login objects go before the account they work for.
    dropPerLoginObjects(false);
    _unreadCountPullTask.reset();
    _versionUpdater.reset();
    if (_loginRequest && _loginRequest->isLoading())
        _loginRequest->cancel(true);
    _loginRequest.reset();
    CurrentUserSource::uninstall(this);
}

void UserManager::registerHotKeys()
{
    HotKeyService *service = HotKeyService::installed();
    if (!service) {
        qInfo() << "no hot-key service: global hot keys are off";
        return;
    }
    if (_captureScreenHotkey && service->registerHotKey(QStringLiteral("_captureScreenHotkey"), _captureScreenHotkey))
        _captureScreenHotkey |= HotKeyCode::RegisteredMarker;
    if (_captureMsgHotkey && service->registerHotKey(QStringLiteral("_captureMsgHotkey"), _captureMsgHotkey))
        _captureMsgHotkey |= HotKeyCode::RegisteredMarker;
}

// --- login -----------------------------------------------------------------------------

void UserManager::login()
{
    if (refusedWhileMoving("a login"))
        return;
    qDebug() << "Start login ...auto";
    _state = LoggingIn;
    emit userDidStartLogin();
    sendRequest(AccountTag, QStringLiteral("/pda/userinfo"), QStringLiteral("GET"), QByteArray());
}

void UserManager::login(const QString &userName, const QString &password, bool autoSavePassword)
{
    if (refusedWhileMoving("a login"))
        return;
    qDebug() << "Start login ...manually";
    clearLoginIdentity();
    _user->setUserName(userName);
    _user->setPassword(password);
    _user->setAutoSavePassword(autoSavePassword);
    _state = LoggingIn;
    emit userDidStartLogin();
    sendRequest(AccountTag, QStringLiteral("/pda/userinfo"), QStringLiteral("GET"), QByteArray());
}

void UserManager::loginWithCompany(const QVariantMap &company, bool keepAutoLogin)
{
    _globalDatabase->updateCompany(company);
    _user->setCompanyInfo(company);
    if (!keepAutoLogin)
        _user->setAutoLogin(_globalDatabase->loadLastLoginUser().autoLogin());
    _user->setUid(company.value(QStringLiteral("id")).toString());
    _user->setCid(company.value(QStringLiteral("company_id")).toString());
    _user->setSyncDirPath(_globalDatabase->loadUserSyncDirPath(_user->cid(), _user->uid()));
    QString downloadDir = _globalDatabase->loadDefaultDownloadDir(_user->cid(), _user->uid());
    if (downloadDir.isEmpty()) {
        // The typed account name becomes a folder name: it may not climb out of the documents.
        downloadDir = QDir::toNativeSeparators(gAppJoinName(gAppDocumentsPath(), _user->userName()));
        if (downloadDir.isEmpty())
            downloadDir = QDir::toNativeSeparators(gAppDocumentsPath());
        _globalDatabase->updateSyncFolderPath(_user->syncDirPath(), downloadDir, _user->cid(), _user->uid());
    }
    _user->setDefaultDownloadDir(downloadDir);
    loadUserDetails(true);
}

void UserManager::loadUserDetails(bool login)
{
    if (refusedWhileMoving("loading the account"))
        return;
    if (login && _state != LoggingIn) {
        _state = LoggingIn;
        emit userDidStartLogin();
    }
    const QString uid = gAppCurrentUserId();
    sendRequest(login ? LoginDetailsTag : DetailsTag, QStringLiteral("/pda/%1/contact/%2").arg(uid, uid),
                QStringLiteral("GET"), QByteArray());
}

void UserManager::cancelLogin()
{
    qDebug() << "Cancel login ...";
    if (_loginRequest)
        _loginRequest->cancel(false);
    // A cancelled request reports back through requestDidCancelLoad; whatever happens
    // there, the login is over now.
    _loginRequest.reset();
    _state = LoggedOut;
}

QVariant UserManager::currentCompany() const
{
    for (const QVariant &entry : _users) {
        if (entry.toMap().value(QStringLiteral("id")).toString() == _user->uid())
            return entry;
    }
    return QVariant();
}

QString UserManager::syncDiskId() const
{
    return _user->syncDiskId();
}

QString UserManager::syncDirPath() const
{
    return _user->syncDirPath();
}

bool UserManager::isMultiCompanyUser() const
{
    return _user->multiCompany();
}

void UserManager::setCredentials(const QString &userName, const QString &password)
{
    *_user = User();
    _user->setUserName(userName);
    _user->setPassword(password);
}

void UserManager::setAutoLoginFlag(bool autoLogin)
{
    _user->setAutoLogin(autoLogin);
}

void UserManager::setAutoLogin(int checkState, bool persist)
{
    if (!persist)
        return;
    _user->setAutoLogin(checkState == Qt::Checked);
    _globalDatabase->updateUser(*_user);
}

void UserManager::resetCompany()
{
    _user->setAutoLogin(true);
    _user->setCid(QStringLiteral("0"));
}

void UserManager::setMultiCompanyUser(bool multi)
{
    _user->setMultiCompany(multi);
}

void UserManager::setSyncDiskid(const QVariantMap &company)
{
    const QString id = company.value(QStringLiteral("sync_disk_id")).toString();
    _user->setSyncDiskId(id);
    qDebug() << "sync_disk_id:" << id;
}

void UserManager::onlineStateChanged(bool online)
{
    _online = online;
}

void UserManager::clearLoginIdentity()
{
    _user->setAutoLogin(false);
    _user->setPassword(QString());
    _user->setDetails(QVariantMap());
    _user->setCompanyInfo(QVariantMap());
    _user->setCid(QStringLiteral("0"));
}

void UserManager::sendRequest(RequestTag tag, const QString &path, const QString &method, const QByteArray &body,
                              const QVariantMap &extra)
{
    HTTPRequest *request = createRequest(path, method, body, false);
    QVariantMap info = extra;
    info.insert(kTagKey, int(tag));
    request->userInfo = HTTPUserInfo::create(info);
    request->start();
}

int UserManager::tagOf(const HTTPRequestSP &request)
{
    if (!request->userInfo)
        return -1;
    bool ok = false;
    const int tag = request->userInfo->info().toMap().value(kTagKey).toInt(&ok);
    return ok ? tag : -1;
}

void UserManager::requestDidStartLoad(const HTTPRequestSP &request)
{
    const int tag = tagOf(request);
    if (tag == AccountTag || tag == LoginDetailsTag)
        _loginRequest = request;
    else if (tag == PasswordTag)
        _passwordRequest = request;
}

void UserManager::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (request == _loginRequest)
        _loginRequest.reset();
    if (_passwordRequest == request)
        _passwordRequest.clear();
    const auto handler = request->responseHandler.dynamicCast<JSONResponseHandler>();
    if (!request->userInfo || !handler)
        return;
    const QVariantMap reply = handler->json().toMap();
    switch (tagOf(request)) {
    case AccountTag: {
        const QVariantList companies = gAppPercentDecodeVariant(reply.value(QStringLiteral("users"))).toList();
        _pushHost = reply.value(QStringLiteral("push_host")).toString().trimmed();
        _users = reply.value(QStringLiteral("users")).toList();
        emit userIsPartOfCompanies(companies);
        break;
    }
    case LoginDetailsTag:
        _user->setDetails(reply);
        completeLogin();
        break;
    case DetailsTag:
        _user->setDetails(reply);
        break;
    case PasswordTag:
        _user->setPassword(request->userInfo->info().toMap().value(kNewPasswordKey).toString());
        _globalDatabase->updateUser(*_user);
        emit didFinishChangePassword();
        break;
    case LoginLogTag:
        qDebug() << "add login logs success ...";
        break;
    default:
        break;
    }
}

// A folder marked by a move that a kill stopped holds part of the entries only; synced, the
// others would be deleted on the server. The move is finished (or rolled back) first; false
// while the folder is still marked. *settledDir is the folder that holds everything.
bool UserManager::settleUnfinishedMove(const QString &syncDir, QString *settledDir, QString *error)
{
    *settledDir = syncDir;
    const QString target = gAppUnfinishedSyncFolderMove(syncDir);
    if (target.isEmpty())
        return true;
    qWarning().noquote() << "the sync folder" << syncDir << "holds an unfinished move to" << target;
    QString relocationError;
    if (relocateShowingProgress(syncDir, target, &relocationError)) {
        *settledDir = target;
        return true;
    }
    // Rolled back whole: the old folder holds everything again and stays the sync folder.
    if (gAppUnfinishedSyncFolderMove(syncDir).isEmpty())
        return true;
    *error = QStringLiteral("同步盘“%1”移往“%2”的操作未完成，为避免误删文件，暂不同步。%3")
                 .arg(QDir::toNativeSeparators(syncDir), QDir::toNativeSeparators(target), relocationError);
    return false;
}

bool UserManager::relocateShowingProgress(const QString &oldDir, const QString &newDir, QString *error)
{
    // The files move on a worker; this thread keeps the windows painted and shows how far the
    // move has come. Nothing of a session starts meanwhile (see refusedWhileMoving).
    constexpr int kQuietMs = 300;
    SyncFolderMoveDialog dialog(newDir);
    QString moveError;
    bool moved = false;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        moved = gAppRelocateSyncFolder(oldDir, newDir, &moveError, [&dialog](const SyncFolderMoveProgress &progress) {
            QMetaObject::invokeMethod(
                &dialog, [&dialog, progress] { dialog.showProgress(progress); }, Qt::QueuedConnection);
        });
    }));
    QEventLoop loop;
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer quiet;
    quiet.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    _movingSyncFolder = true;
    emit syncFolderMoveRunning(true);
    worker->start();
    // A rename within one disk takes no time: no dialog flashes up for it, and no click
    // reaches anything until it has either ended or the dialog is up.
    quiet.start(kQuietMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!worker->isFinished()) {
        dialog.show();
        loop.exec();
    }
    worker->wait();
    dialog.finish();
    _movingSyncFolder = false;
    emit syncFolderMoveRunning(false);
    if (!moved && error)
        *error = moveError;
    return moved;
}

bool UserManager::refusedWhileMoving(const char *what) const
{
    if (_movingSyncFolder)
        qWarning() << "the sync folder is being moved:" << what << "waits until the move has ended";
    return _movingSyncFolder;
}

void UserManager::completeLogin()
{
    QString settledDir;
    QString moveError;
    if (!settleUnfinishedMove(_user->syncDirPath(), &settledDir, &moveError)) {
        qCritical().noquote() << "the sync folder is half moved; the login ends:" << moveError;
        _state = LoggedOut;
        emit userDidFailLogin(HTTPErrorSP::create(SyncDirMissingError, moveError));
        return;
    }
    if (settledDir != _user->syncDirPath()) {
        const QString movedFrom = _user->syncDirPath();
        setSyncDirPath(settledDir, true);
        gAppRemoveSyncFolderMoveMark(movedFrom);
    }
    const QString syncDir = _user->syncDirPath();
    // The per-login objects open the folder's database, which makes the hidden folder (and
    // the folder) anew: a folder gone since it was recorded ends the login instead. (The
    // login dialog asks for another folder before it gets here.)
    if (isRecordedSyncDirMissing(syncDir)) {
        qCritical().noquote() << "the recorded sync folder is missing; the login ends:" << syncDir;
        _state = LoggedOut;
        emit userDidFailLogin(HTTPErrorSP::create(SyncDirMissingError, missingSyncDirMessage(syncDir)));
        return;
    }
    _state = LoggedIn;
    _user->setLastLoginTime(QDateTime::currentDateTime());
    _globalDatabase->updateUser(*_user);
    dropPerLoginObjects(false);
    _transferTaskQueue = SessionObjectFactories::createTransferTaskQueue(syncDir);
    _fileSyncerQueue = SessionObjectFactories::createFileSyncerQueue(syncDir);
    _cacheService = SessionObjectFactories::createCacheService(syncDir);
    // Queued: the question runs a loop of its own, never inside the engine's pause.
    if (_cacheService)
        connect(_cacheService.get(), &LocalServicesHub::syncFolderUnavailable, this,
                &UserManager::askAboutUnavailableSyncFolder, Qt::QueuedConnection);
    _folderTransfers = SessionObjectFactories::createFolderTransfers(syncDir);
    if (_transferTaskQueue)
        _chatUploadSender = SessionObjectFactories::createChatUploadSender(_transferTaskQueue.get());
    // A fresh client id per login: the broker drops an older client that holds the same id.
    _pushMessageHandler = SessionObjectFactories::createPushMessageHandler(
        pushServerUri(), QUuid::createUuid().toString(), gAppCurrentUserId(), 1, 0);
    _unreadCountPullTask->start();
    emit userDidFinishLogin();
    HTTPErrorSP error;
    const QByteArray body = jsonBody({{QStringLiteral("company_id"), _user->cid()}}, error);
    if (error)
        return;
    sendRequest(LoginLogTag, QStringLiteral("/pda/%1/userinfo").arg(gAppCurrentUserId()), QStringLiteral("PUT"), body);
}

void UserManager::dropPerLoginObjects(bool logoutOrder)
{
    // The push handler outlives a logout: the root window stops it; it goes at the next
    // login or with the session.
    if (!logoutOrder)
        _pushMessageHandler.reset();
    // What hands work to the transfer queue goes before it.
    _chatUploadSender.reset();
    _folderTransfers.reset();
    // The hub owns the engine, whose runs use the queues: it ends first.
    _cacheService.reset();
    if (logoutOrder) {
        _transferTaskQueue.reset();
        _fileSyncerQueue.reset();
    } else {
        _fileSyncerQueue.reset();
        _transferTaskQueue.reset();
    }
}

void UserManager::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    qDebug() << error->message();
    if (request == _loginRequest)
        _loginRequest.reset();
    if (_passwordRequest == request)
        _passwordRequest.clear();
    switch (tagOf(request)) {
    case AccountTag:
    case LoginDetailsTag:
        clearLoginIdentity();
        _state = LoggedOut;
        emit userDidFailLogin(error);
        break;
    case DetailsTag:
        emit userDidFailLoadDetails(error);
        break;
    case PasswordTag:
        emit didFailChangePassword(error);
        break;
    case LoginLogTag:
        qDebug() << "add login logs fail:" << error->message();
        break;
    default:
        break;
    }
}

void UserManager::requestDidCancelLoad(const HTTPRequestSP &request)
{
    if (request == _loginRequest) {
        _loginRequest.reset();
        _state = LoggedOut;
    }
    if (_passwordRequest == request) {
        // Whoever waits for the answer (a disabled button) hears that none comes.
        _passwordRequest.clear();
        emit didFailChangePassword(
            HTTPErrorSP::create(QNetworkReply::OperationCanceledError, QStringLiteral("修改密码已取消，密码未修改")));
    }
}

// --- logout, password, settings --------------------------------------------------------

void UserManager::logout(bool forget)
{
    if (refusedWhileMoving("a logout"))
        return;
    qDebug() << "Logout ...";
    _unreadCountPullTask->stop();
    dropPerLoginObjects(true);
    // Only a database that is there: opening one makes the hidden folder, and the sync folder
    // with it, anew where the folder has gone (the next login would take it for the synced one).
    const QString databasePath = gAppUserDatabasePath();
    if (!databasePath.isEmpty() && QFileInfo(databasePath).isFile()) {
        UserDatabase database(databasePath);
        database.updateSession(QString(), 0);
    }
    // Signed out: no connection to the user's file stays open for the next user.
    UserDatabase::closeFile(databasePath);
    if (forget) {
        clearLoginIdentity();
        _globalDatabase->updateUser(*_user);
    }
    _state = LoggedOut;
    emit userDidLogout(forget);
}

void UserManager::closeWindowsAndLogout(bool forget)
{
    BaseDialog::closeAllDialogsExcept({QStringLiteral("LoginDialog")});
    logout(forget);
}

void UserManager::endSession(const HTTPErrorSP &error)
{
    BaseMessageBox::showServerError(error->code(), error->message(), QVariantMap(), QString(),
                                    QStringLiteral("确 定"), QString(), 0);
    closeWindowsAndLogout(true);
}

QString UserManager::passwordChangeKey()
{
    const ConfigIniSettings config;
    return config.value(QStringLiteral("SERVER/PASSWORD_KEY"), QString::fromLatin1(kDefaultPasswordKey)).toString();
}

bool UserManager::changePassword(const QString &newPassword)
{
    if (isChangingPassword()) {
        qWarning() << "a password change is in flight: another one waits for its answer";
        return false;
    }
    const QString key = passwordChangeKey();
    const QString encrypted = key.isEmpty() ? QString() : gAppDesEncrypt(newPassword, key);
    if (encrypted.isEmpty()) {
        // Without the key (or the cipher) the server would store a password nobody typed.
        emit didFailChangePassword(HTTPErrorSP::create(HTTPErrorJsonBody, QStringLiteral("无法加密新密码，密码未修改")));
        return false;
    }
    HTTPErrorSP error;
    const QByteArray body = jsonBody({{QStringLiteral("password"), encrypted}}, error);
    if (error) {
        emit didFailChangePassword(error);
        return false;
    }
    // The password travels with its request: its answer stores what this request sent.
    sendRequest(PasswordTag, QStringLiteral("/pda/%1/userinfo/password").arg(gAppCurrentUserId()),
                QStringLiteral("PUT"), body, {{kNewPasswordKey, newPassword}});
    return isChangingPassword();
}

int UserManager::revision() const
{
    return option(QStringLiteral("app/revision"), 0).toInt();
}

bool UserManager::cachedDiskSpace(qint64 *total, qint64 *used) const
{
    if (!total && !used)
        return false;
    const QSettings settings = userOptions();
    if (total)
        *total = settings.value(QStringLiteral("app/totalSize"), 0).toLongLong();
    if (used)
        *used = settings.value(QStringLiteral("app/usedSize"), 0).toLongLong();
    return settings.contains(QStringLiteral("app/usedSize"));
}

// Called twice per remote change set on the GUI thread: the options file is written only
// when a value it holds changes, and then once, before this returns (other readers open it
// anew).
void UserManager::updateSyncDiskSpace(const QVariantMap &reply, bool writeRevision)
{
    if (!userOptionsWritable("the disk space"))
        return;
    const QString totalKey = QStringLiteral("app/totalSize");
    const QString usedKey = QStringLiteral("app/usedSize");
    QSettings settings = userOptions();
    const qint64 storedTotal = settings.value(totalKey, 0).toLongLong();
    const qint64 storedUsed = settings.value(usedKey, 0).toLongLong();
    const qint64 total = reply.value(QStringLiteral("total_size")).toLongLong();
    const qint64 used = reply.value(QStringLiteral("used_size")).toLongLong();
    bool changed = false;
    if (writeRevision)
        changed = storeIfChanged(settings, QStringLiteral("app/revision"),
                                 reply.value(QStringLiteral("revision")).toInt());
    changed = storeIfChanged(settings, totalKey, total) || changed;
    changed = storeIfChanged(settings, usedKey, used) || changed;
    if (changed)
        settings.sync();
    if (total != storedTotal || used != storedUsed)
        emit userSyncDiskUsedSpaceChanged();
}

QString UserManager::circleFlowOrderId() const
{
    return option(QStringLiteral("cdFlowCount/orderId"), QStringLiteral("-1")).toString();
}

int UserManager::circleFlowCount() const
{
    return option(QStringLiteral("cdFlowCount/count"), 0).toInt();
}

void UserManager::setCircleFlowState(const QString &orderId, int count)
{
    if (!userOptionsWritable("the action flow count"))
        return;
    const int before = circleFlowCount();
    QSettings settings = userOptions();
    settings.setValue(QStringLiteral("cdFlowCount/orderId"), orderId);
    settings.setValue(QStringLiteral("cdFlowCount/count"), count);
    settings.sync();
    if (count != before)
        emit cdFlowActionCountChanged();
}

void UserManager::emitCdFlowActionCountChanged()
{
    emit cdFlowActionCountChanged();
}

void UserManager::setOption(const QString &key, const QVariant &value)
{
    const QString path = gAppUserOptionsPath();
    if (path.isEmpty() || !userOptionsWritable(qPrintable(key)))
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
}

QVariant UserManager::option(const QString &key, const QVariant &defaultValue) const
{
    const QString path = gAppUserOptionsPath();
    if (path.isEmpty())
        return defaultValue;
    return QSettings(path, QSettings::IniFormat).value(key, defaultValue);
}

void UserManager::setSyncDirPath(const QString &path, bool save)
{
    if (!ensureSyncDirValid(path) || !save)
        return;
    _user->setSyncDirPath(path);
    _globalDatabase->updateSyncFolderPath(path, _user->defaultDownloadDir(), _user->cid(), _user->uid());
}

bool UserManager::changeSyncDir(const QString &path, QString *error)
{
    const QString oldDir = _user->syncDirPath();
    if (path.isEmpty() || QDir::cleanPath(path) == QDir::cleanPath(oldDir))
        return false;
    if (refusedWhileMoving("another move"))
        return false;
    logout(false);
    const bool moved = relocateShowingProgress(oldDir, path, error);
    if (moved) {
        setSyncDirPath(path, true);
        // Only now: killed before, the next login finds the mark and finishes the move.
        gAppRemoveSyncFolderMoveMark(oldDir);
    }
    loadUserDetails(true);
    return moved;
}

bool UserManager::ensureSyncDirValid(const QString &path)
{
    QDir syncDir(path);
    if (path.isEmpty() || !syncDir.exists()) {
        qDebug() << "syncDir.mkpath(syncDirPath)";
        if (path.isEmpty() || !syncDir.mkpath(QStringLiteral("."))) {
            BaseMessageBox::critical(QStringLiteral("\"%1\"同步盘地址创建失败！").arg(path));
            sharedInstance()->logout(true);
            QCoreApplication::quit();
            return false;
        }
    }
    // A folder of its own: the hidden folder is hidden by its leading dot here, and the file
    // managers of this desktop take no icon from the folder itself.
    const QFileInfo info(path);
    const bool prepared = info.isDir() && info.isWritable();
    writeNamespaceEntry(path);
    return prepared;
}

namespace {

bool isSyncDirLink(const QString &path)
{
    return !path.isEmpty() && QFileInfo(QDir::cleanPath(path)).isSymLink();
}

} // namespace

bool UserManager::isRecordedSyncDirMissing(const QString &path)
{
    return !path.isEmpty() && (isSyncDirLink(path) || !QFileInfo(gAppHiddenDirOf(path)).isDir());
}

QString UserManager::missingSyncDirMessage(const QString &path)
{
    // Begins as the sync engine's own message when the folder goes while signed in.
    if (isSyncDirLink(path))
        return QStringLiteral("同步盘目录“%1”变成了指向其他位置的链接。没有任何文件被删除或下载；"
                              "请把文件夹移回原处后重新登录，或选择新的同步文件夹（将重新同步全部文件）。")
            .arg(QDir::toNativeSeparators(path));
    return QStringLiteral("找不到同步文件夹“%1”（磁盘未连接或文件夹已被移走）。没有任何文件被删除或下载；"
                          "请恢复该文件夹后重新登录，或选择新的同步文件夹（将重新同步全部文件）。")
        .arg(QDir::toNativeSeparators(path));
}

void UserManager::askAboutUnavailableSyncFolder(const QString &message)
{
    const QString syncDir = syncDirPath();
    // Asked once at a time, and only while the folder is still away.
    if (_askingAboutSyncFolder || _state != LoggedIn || !isRecordedSyncDirMissing(syncDir))
        return;
    _askingAboutSyncFolder = true;
    const bool signInAgain = BaseMessageBox::showQuestion(
        message + QStringLiteral("\n\n也可以重新登录，选择新的同步文件夹（将重新同步全部文件）。"),
        QString(), QStringLiteral("重新登录"), QStringLiteral("稍后"), 0);
    _askingAboutSyncFolder = false;
    if (!signInAgain || _state != LoggedIn)
        return;
    // The login asks before anything opens the folder: restore it, or choose another one.
    qInfo().noquote() << "the sync folder is away; the user signs in again:" << syncDir;
    closeWindowsAndLogout(false);
    WindowRegistry::show(QStringLiteral("LoginDialog"), QVariantMap());
}

void UserManager::setDownloadDir(const QString &dir)
{
    _user->setDefaultDownloadDir(dir);
    _globalDatabase->updateSyncFolderPath(_user->syncDirPath(), dir, _user->cid(), _user->uid());
}

void UserManager::setSendMsgShortcut(const unsigned &code)
{
    _sendMsgShortcut = code;
    writeConfigValue(kSendMsgShortcutKey, code);
}

void UserManager::setCaptureScreenHotkey(const unsigned &code)
{
    _captureScreenHotkey = code;
    writeConfigValue(kCaptureScreenKey, code);
}

void UserManager::setCaptureMsgHotkey(const unsigned &code)
{
    _captureMsgHotkey = code;
    writeConfigValue(kCaptureMsgKey, code);
}

void UserManager::setWebFilterFormats(const QStringList &formats)
{
    QMutexLocker locker(&_webFilterFormatsMutex);
    _webFilterFormats = formats;
}

QStringList UserManager::webFilterFormats() const
{
    // Read by the folder walker's thread too.
    QMutexLocker locker(&_webFilterFormatsMutex);
    return _webFilterFormats;
}

void UserManager::mqttMsgArrived(const QVariantList &boxMessages)
{
    if (boxMessages.isEmpty())
        return;
    if (BaseDialog::findDialog(QStringLiteral("CircleDiskDialog")))
        emit privateMsgComing(boxMessages);
    else
        emit updateTrayData(boxMessages);
}
