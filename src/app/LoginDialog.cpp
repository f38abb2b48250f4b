/*
 * Drives a sign-in through one window whose stacked pages show credentials, progress, companies,
 * network settings and a version offer. The login button hands the credentials to the session and
 * starts a delayed version check, whose answer leads to the version page or to startLogin. The
 * session then replies by signals: a company list, which passes the lock check and the sync folder
 * choice in finishCompanyChoice, and at last success or failure. _company carries the chosen
 * record between these steps, and proxySetUpCancel is the usual way back to the login page.
 */
#include "LoginDialog.h"

#include "AppLogger.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "BaseMessageBox.h"
#include "ChangeSyncFolderDialog.h"
#include "CloudDiskComboBox.h"
#include "CompanyListViewModel.h"
#include "CompanyPickerDelegate.h"
#include "DesktopOpener.h"
#include "DownloadNewVersionHandle.h"
#include "FileSystemHelpers.h"
#include "GlobalDatabase.h"
#include "LoginWidget.h"
#include "PortValidator.h"
#include "ProxyTypeIndex.h"
#include "SecretStore.h"
#include "SessionTimers.h"
#include "User.h"
#include "UserLogConfiguration.h"
#include "UserManager.h"
#include "VersionUpdater.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>

namespace {

const QPoint kLoadingPosition(100, 210);
const QString kEmptyCredentials = QStringLiteral("帐号或密码不能为空 ");
const QString kOffline = QStringLiteral("连接服务器失败，请检查网络设置！");
const QString kNotFound = QStringLiteral("帐号不存在或密码错误");

UserManager *manager()
{
    return UserManager::sharedInstance();
}

} // namespace

// The automatic sign-in has to stay last: loginVersionCheck reads the filled-in fields, starts the
// timer created here, and depends on the connections for the answers that follow.
LoginDialog::LoginDialog(bool switchCompany, bool fromTray, bool versionOnly, QWidget *parent)
    : BaseDialog(parent)
    , ui(std::make_unique<LoginWidget>())
    , _downloadHandle(std::make_unique<DownloadNewVersionHandle>())
    , _fromTray(fromTray)
    , _versionOnly(versionOnly)
    , _switchCompany(switchCompany)
{
    setTitle(QStringLiteral("书匣登录"));
    ui->setupUi(addFormHolder());
    ui->_stackedDialog->setCurrentIndex(LoginWidget::LoginPage);
    ui->_passwordEdit->setEchoMode(QLineEdit::Password);
    ui->_passwordEdit->setContextMenuPolicy(Qt::NoContextMenu);

    setTitleIconVisible(false);
    setTitleLabelVisible(false);
    setSetupButtonVisible(true);
    setTitleBarBackground(QStringLiteral(":/images/login/login.png"));
    setTitleBarHeight(150);
    setTitleBarWidth(300);
    resize(300, 210);

    ui->_serverWidget->hide();
    ui->_serverIP->setText(gAppServerHost().trimmed());

    connect(ui->_loginButton, &QPushButton::clicked, this, &LoginDialog::loginVersionCheck);
    connect(ui->_cancelButton, &QPushButton::clicked, this, &LoginDialog::cancelLogin);
    UserManager *session = manager();
    connect(session, &UserManager::userDidStartLogin, this, &LoginDialog::userDidStartLogin);
    connect(session, &UserManager::userIsPartOfCompanies, this, &LoginDialog::userIsPartOfCompanies);
    connect(session, &UserManager::userDidFinishLogin, this, &LoginDialog::userDidFinishLogin);
    connect(session, &UserManager::userDidFailLogin, this, &LoginDialog::userDidFailLogin);
    VersionUpdater *updater = session->versionUpdater();
    connect(updater, &VersionUpdater::checkVersionResult, this, &LoginDialog::checkVersionResult2);
    connect(updater, &VersionUpdater::checkVersionStart, this, &LoginDialog::checkVersionStart2);
    connect(updater, &VersionUpdater::checkVersionFailed, this, &LoginDialog::checkVersionFailed2);
    connect(ui->_savePwdCheckBox, &QCheckBox::stateChanged, this, &LoginDialog::autoCheckboxSlot);
    // Company page
    connect(ui->_rightButton, &QPushButton::clicked, this, &LoginDialog::showSyncDirPathChooserDialog);
    connect(ui->_CancelButton, &QPushButton::clicked, this, &LoginDialog::chooserCompanyCancel);
    // Network page
    connect(ui->_proxyType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LoginDialog::proxyTypeCurrentIndexChanged);
    for (QLineEdit *edit : {ui->_hostName, ui->_port, ui->_user, ui->_password})
        connect(edit, &QLineEdit::textChanged, this, &LoginDialog::lineEditTextChanged);
    connect(ui->_testConnectionButton, &QPushButton::clicked, this, &LoginDialog::testConnection);
    connect(ui->_netSetupOkButton, &QPushButton::clicked, this, &LoginDialog::saveNetWorkConfig);
    connect(ui->_netSetupCancelButton, &QPushButton::clicked, this, &LoginDialog::proxySetUpCancel);
    // Version page
    connect(ui->CancelButton, &QPushButton::clicked, this, &LoginDialog::changeToLoginDialog);
    connect(ui->_okButton, &QPushButton::clicked, this, &LoginDialog::downloadUpdataVersion);
    connect(_downloadHandle.get(), &DownloadNewVersionHandle::updateVersionDownloadProgress, this,
            &LoginDialog::updateVersionDownloadProgress);
    connect(_downloadHandle.get(), &DownloadNewVersionHandle::updateVersionDownloadFinished, this,
            &LoginDialog::updateVersionDownloadFinished);
    connect(_downloadHandle.get(), &DownloadNewVersionHandle::updateVersionDownloadFailed, this,
            &LoginDialog::updateVersionDownloadFailed);

    // The finished signal of this manager reports each of its replies, including those of
    // abandoned tests, so testConnectionFinished compares the reply with _testReply.
    _testManager = new QNetworkAccessManager(this);
    connect(_testManager, &QNetworkAccessManager::finished, this, &LoginDialog::testConnectionFinished);
    ui->_port->setValidator(new PortValidator(1, 65535, this));
    // Single shot: one login attempt asks for one version check, and cancelLogin can stop the
    // timer before it fires.
    _versionCheckTimer = new QTimer(this);
    _versionCheckTimer->setSingleShot(true);
    connect(_versionCheckTimer, &QTimer::timeout, updater, qOverload<>(&VersionUpdater::checkNew));

    const User *user = session->user();
    ui->_usernameEdit->setText(user->userName());
    // If this changes the box, autoCheckboxSlot is already connected and runs at once: it writes
    // the same flag back to the session and decides whether the notice about the missing key is
    // shown.
    ui->_savePwdCheckBox->setChecked(user->autoLogin());
    if (user->userName().isEmpty())
        ui->_usernameEdit->setFocus();
    else
        ui->_passwordEdit->setFocus();
    // Automatic sign-in happens only at start, never from the tray, a version offer or a
    // company switch.
    if (user->autoLogin() && !_fromTray && !_versionOnly && !_switchCompany) {
        _centralWidget->setFocus();
        // loginVersionCheck takes the credentials from the fields and refuses empty ones, so the
        // stored password is put there first.
        ui->_passwordEdit->setText(user->password());
        loginVersionCheck();
    }
}

// Defaulted here, where the types held by unique_ptr are complete, as deleting them requires.
LoginDialog::~LoginDialog() = default;

int LoginDialog::currentPage() const
{
    return ui->_stackedDialog->currentIndex();
}

void LoginDialog::resizeForPage(int width, int height)
{
    // A page may change the window's size, never its place: the user left it where it is.
    const QPoint place = pos();
    resize(width, height);
    if (isVisible() && pos() != place)
        move(place);
}

// The setup button goes away so that the network page cannot be opened from it during a sign-in;
// proxySetUpCancel brings it back. Neither the title bar nor the window size is changed here.
void LoginDialog::showProgress(const QString &text)
{
    setLoadingText(text);
    showLoading(kLoadingPosition);
    setSetupButtonVisible(false);
    ui->_stackedDialog->setCurrentIndex(LoginWidget::ProgressPage);
}

void LoginDialog::backToLoginPage()
{
    proxySetUpCancel();
}

// The name is trimmed but the password is taken exactly as typed, so blanks around it count. Shows
// the message itself when one of them is empty, so callers just return on false; both outputs have
// been written even then.
bool LoginDialog::typedCredentials(QString *name, QString *password)
{
    *name = ui->_usernameEdit->text().trimmed();
    *password = ui->_passwordEdit->text();
    if (!name->isEmpty() && !password->isEmpty())
        return true;
    BaseMessageBox::information(kEmptyCredentials, this);
    return false;
}

// First step of a sign-in, from the button, the Enter key or the constructor. It does not log in
// itself: it brings the session up to date, shows progress and leaves the rest to the version
// check.
void LoginDialog::loginVersionCheck()
{
    QString name;
    QString password;
    if (!typedCredentials(&name, &password))
        return;
    UserManager *session = manager();
    const User *user = session->user();
    // The name is compared without regard to case, the password exactly: typing "Ann" where the
    // session holds "ann", with the same password, does not replace the stored credentials.
    if (name.compare(user->userName(), Qt::CaseInsensitive) != 0 || password != user->password())
        session->setCredentials(name, password);
    // startLogin chooses its path by this flag, so it must be set before the version check
    // answers.
    session->setAutoLoginFlag(ui->_savePwdCheckBox->checkState() == Qt::Checked);
    showProgress(QStringLiteral("正在登录"));
    if (session->isOnline()) {
        // Control returns to the event loop here. The timer triggers checkNew, and the sign-in
        // goes on in checkVersionResult2 or checkVersionFailed2.
        _versionCheckTimer->start(SessionTimers::interval(SessionTimers::VersionCheckDelay));
        return;
    }
    BaseMessageBox::information(kOffline, this);
    // Undoes showProgress by hand; the title bar and size were not touched, so the full reset of
    // proxySetUpCancel is not needed.
    setSetupButtonVisible(true);
    ui->_stackedDialog->setCurrentIndex(LoginWidget::LoginPage);
    hideLoading();
}

// Starts the actual login once the version question is settled: no offer was due, the check
// failed, or the user declined or has downloaded an optional update.
void LoginDialog::startLogin()
{
    // Qt messages stay out of the log from here until configureUserLogging has read the choice
    // stored in the sync folder, which is not known yet.
    AppLogger::sharedInstance()->setHandleQtMessages(false);
    UserManager *session = manager();
    if (session->user()->autoLogin())
        session->login();
    else
        loginManually();
}

// Reads the fields again rather than relying on what loginVersionCheck saw. prepareCompanySwitch
// comes here too and therefore fills the fields beforehand.
void LoginDialog::loginManually()
{
    QString name;
    QString password;
    if (!typedCredentials(&name, &password))
        return;
    manager()->login(name, password, ui->_savePwdCheckBox->checkState() == Qt::Checked);
}

// A sign-in may be waiting for the timer, checking the version or talking to the server. Which of
// these applies is not tracked, so all three are told to stop before the page changes.
void LoginDialog::cancelLogin()
{
    _versionCheckTimer->stop();
    manager()->versionUpdater()->cancel();
    manager()->cancelLogin();
    backToLoginPage();
}

void LoginDialog::autoCheckboxSlot(int state)
{
    const bool wanted = state == Qt::Checked;
    manager()->setAutoLoginFlag(wanted);
    // Without a secret key the password is not stored, and the next start would ask for it
    // again: the user is told now rather than then.
    ui->_autoLoginNotice->setVisible(wanted && !SecretStore::isKeyLoaded());
}

void LoginDialog::userDidFinishLogin()
{
    hideLoading();
    DownloadNewVersionHandle::removeDownloadedInstallers();
    accept();
}

// The page is reset before the message appears, so the login page is already behind it. Code 4009
// uses the server error box and passes the chosen company along, just as checkCompanyLockStatus
// does for lock status 4.
void LoginDialog::userDidFailLogin(const HTTPErrorSP &error)
{
    backToLoginPage();
    if (error->code() == 4009)
        BaseMessageBox::showServerError(4009, error->message(), _company, QString(), QStringLiteral("确 定"),
                                        QString(), 0);
    else
        BaseMessageBox::critical(error->message(), this);
}

// Signs in again with the session's own credentials to obtain a new company list, without a
// version check. The company page is selected while the loading sign is still up;
// userIsPartOfCompanies fills it when the answer arrives.
void LoginDialog::prepareCompanySwitch()
{
    UserManager *session = manager();
    ui->_usernameEdit->setText(session->user()->userName());
    ui->_passwordEdit->setText(session->user()->password());
    session->resetCompany();
    session->logout(false);
    ui->_stackedDialog->setCurrentIndex(LoginWidget::CompanyPage);
    setLoadingText(QStringLiteral("正在加载数据"));
    showLoading(kLoadingPosition);
    setSetupButtonVisible(false);
    AppLogger::sharedInstance()->setHandleQtMessages(false);
    if (session->user()->autoLogin())
        session->login();
    else
        loginManually();
}

// Common last step of all ways to pick a company; _company must already hold the record. The order
// is fixed: settle the folder, record it in the global database, give it to the session, and only
// then log in with the company. With proceed false it merely cancels the session's login.
void LoginDialog::finishCompanyChoice(const QString &syncFolder, bool proceed)
{
    UserManager *session = manager();
    if (!proceed) {
        session->cancelLogin();
        return;
    }
    QString folder = syncFolder;
    // Checked before anything of the login opens the folder's database or log, which would
    // make the folder anew: the user restores the folder or chooses one, as at a first
    // sign-in (the chooser takes no other folder that holds a hidden folder, so another choice
    // starts afresh with a first sync; the recorded folder put back is taken with its own).
    // Nothing is made or downloaded unless a folder is chosen.
    const bool recordedFolderMissing = UserManager::isRecordedSyncDirMissing(folder);
    if (recordedFolderMissing)
        BaseMessageBox::information(UserManager::missingSyncDirMessage(folder), this);
    // An empty folder means that none is recorded. askSyncFolder takes the variable by reference:
    // it proposes a missing folder again and overwrites the variable with the user's choice.
    if ((folder.isEmpty() || recordedFolderMissing) && !askSyncFolder(folder)) {
        session->cancelLogin();
        backToLoginPage();
        return;
    }
    // In these records "id" serves as the user id and "company_id" as the company id; swapping
    // them would store the folder under the wrong pair.
    const QString uid = _company.value(QStringLiteral("id")).toString();
    const QString cid = _company.value(QStringLiteral("company_id")).toString();
    {
        GlobalDatabase database(QStringLiteral("userIsPartOfCompaniesConnection"));
        // The download folder loaded for this user and company is passed straight back, so that
        // only the sync folder changes. The block ends the database object before the session
        // continues.
        database.updateSyncFolderPath(folder, database.loadDefaultDownloadDir(cid, uid), cid, uid);
    }
    session->setSyncDirPath(folder, true);
    // A folder that could not be made has ended the session and the program already.
    if (!QFileInfo(folder).isDir())
        return;
    session->setSyncDiskid(_company);
    session->loginWithCompany(_company, !_switchCompany);
    setLoadingText(QStringLiteral("正在登录"));
    showLoading(kLoadingPosition);
    configureUserLogging(folder);
}

void LoginDialog::configureUserLogging(const QString &syncFolder)
{
    // Whether Qt messages reach the log at all is the user's "app/log" choice of that folder.
    const QSettings options(gAppHiddenDirOf(syncFolder) + QStringLiteral("/options.ini"), QSettings::IniFormat);
    // A missing key counts as off: a new folder without options.ini keeps Qt messages out of the
    // log.
    AppLogger::sharedInstance()->setHandleQtMessages(options.value(QStringLiteral("app/log"), false).toBool());
    UserLogConfiguration::applyFor(syncFolder);
}

// On true, folder holds the choice and its hidden folder has been requested. On false, folder is
// left as it was, so an empty one stays empty; showSyncDirPathChooserDialog relies on that.
bool LoginDialog::askSyncFolder(QString &folder)
{
    ChangeSyncFolderDialog chooser(this);
    chooser.setAllowNewFolder(true);
    if (!folder.isEmpty())
        chooser.proposeRecordedPath(folder);
    // The same chooser is run again after a refusal, so the path stays in its field. The tip is
    // set before the dialog reopens and names the file system that the check reported.
    while (chooser.exec() == QDialog::Accepted) {
        const QString candidate = chooser.selectedPath();
        QString fileSystem;
        if (gAppIsDiskCanGetFileId(candidate, fileSystem)) {
            folder = candidate;
            const QString hidden = gAppHiddenDirOf(folder);
            if (!QFileInfo::exists(hidden))
                QDir().mkpath(hidden); // hidden by its leading dot
            return true;
        }
        chooser.showActionTip(QStringLiteral("不支持的磁盘格式：%1").arg(fileSystem));
    }
    return false;
}

// --- company choice --------------------------------------------------------------------

void LoginDialog::userIsPartOfCompanies(const QVariantList &users)
{
    // There are three ways on. A single company is taken at once; among several, the one stored
    // for automatic login is looked up; failing that, the list is shown and the sign-in waits for
    // showSyncDirPathChooserDialog. The first two go straight to finishCompanyChoice.
    UserManager *session = manager();
    if (users.isEmpty()) {
        BaseMessageBox::critical(QStringLiteral("该用户不属于任何组织结构，请联系管理员！"), this);
        session->cancelLogin();
        return;
    }
    // A record left from an earlier attempt would defeat the _company.isEmpty() test below, which
    // detects that the stored company was not found.
    _company.clear();
    _companies.clear();
    session->setMultiCompanyUser(users.size() > 1);
    // Held by pointer so that it can be released early: finishCompanyChoice opens a database under
    // the same connection name, so the branches that call it reset this one first.
    std::unique_ptr<GlobalDatabase> database =
        std::make_unique<GlobalDatabase>(QStringLiteral("userIsPartOfCompaniesConnection"));
    // Dereferences the pointer at the time of the call, so folders must be looked up before
    // database.reset().
    const auto folderOf = [&database](const QVariantMap &entry) {
        return database->loadUserSyncDirPath(entry.value(QStringLiteral("company_id")).toString(),
                                             entry.value(QStringLiteral("id")).toString());
    };
    if (users.size() == 1) {
        _company = users.first().toMap();
        const QString folder = folderOf(_company);
        database.reset();
        if (checkCompanyLockStatus(_company)) {
            finishCompanyChoice(folder, true);
        } else {
            session->cancelLogin();
            backToLoginPage();
        }
        return;
    }
    bool storedAutoLogin = false;
    const QString storedCompany = database->selectedCompany(session->user()->uid(), &storedAutoLogin);
    // A company switch skips this, since it has to offer the list. Otherwise, with companies 7 and
    // 9 in the answer, a stored "9" and its automatic login on, the loop takes the entry of
    // company 9 without asking; a stored "0" leads to the list.
    if (!_switchCompany && storedCompany != QLatin1String("0") && storedAutoLogin) {
        for (const QVariant &entry : users) {
            if (entry.toMap().value(QStringLiteral("company_id")).toString() == storedCompany) {
                _company = entry.toMap();
                break;
            }
        }
        // The stored company is no longer among those the server returned. The sign-in ends
        // instead of falling back to another company.
        if (_company.isEmpty()) {
            database.reset();
            session->cancelLogin();
            BaseMessageBox::critical(kNotFound, this);
            ui->_passwordEdit->clear();
            backToLoginPage();
            return;
        }
        if (!checkCompanyLockStatus(_company)) {
            database.reset();
            session->cancelLogin();
            backToLoginPage();
            return;
        }
        const QString folder = folderOf(_company);
        database.reset();
        finishCompanyChoice(folder, true);
        return;
    }
    database.reset();
    _companies = users;
    hideLoading();
    // The list needs more room than the login page: a plain title bar over it.
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleLabelVisible(true);
    setTitleBarHeight(60);
    resizeForPage(300, 300);
    ui->_stackedDialog->setCurrentIndex(LoginWidget::CompanyPage);
    // A view does not own its model, so the one from an earlier list is deleted here; the view
    // lets go of a model that is being destroyed.
    delete _companyModel;
    _companyModel = new CompanyListViewModel(users, this);
    ui->_companyListView->setModel(_companyModel);
    ui->_companyListView->setItemDelegate(new CompanyPickerDelegate(ui->_companyListView));
    // The first row is preselected, so Enter or the button works without a click in the list.
    ui->_companyListView->setCurrentIndex(_companyModel->index(0, 0));
    ui->_companyListView->setMouseTracking(true);
    ui->_rightButton->setFocus();
}

// Shows the reason itself, so callers only have to end the sign-in on false. A missing or
// non-numeric lock_status converts to 0 and passes, as does any value outside 1 to 4.
bool LoginDialog::checkCompanyLockStatus(const QVariantMap &company)
{
    switch (company.value(QStringLiteral("lock_status")).toInt()) {
    case 1:
        BaseMessageBox::critical(kNotFound, this);
        return false;
    case 2:
        BaseMessageBox::critical(QStringLiteral("公司被冻结"), this);
        return false;
    case 3:
        BaseMessageBox::critical(QStringLiteral("帐号未激活"), this);
        return false;
    case 4:
        BaseMessageBox::showServerError(4009, company.value(QStringLiteral("expire_info")).toString(), company,
                                        QString(), QStringLiteral("确 定"), QString(), 0);
        return false;
    default:
        return true;
    }
}

void LoginDialog::showSyncDirPathChooserDialog()
{
    if (!_companyModel)
        return;
    // Without a current row the index gives -1 and the record comes back empty, which ends the
    // call below.
    _company = _companyModel->company(ui->_companyListView->currentIndex().row());
    if (_company.isEmpty())
        return;
    if (!checkCompanyLockStatus(_company)) {
        manager()->cancelLogin();
        backToLoginPage();
        return;
    }
    QString folder;
    {
        GlobalDatabase database(QStringLiteral("CompanyPickerDialogConnection"));
        folder = database.loadUserSyncDirPath(_company.value(QStringLiteral("company_id")).toString(),
                                              _company.value(QStringLiteral("id")).toString());
    }
    // Only a folder that was never recorded is asked for here. If the user cancels, it stays empty
    // and finishCompanyChoice gets proceed as false. A recorded folder that has gone is not empty
    // and is dealt with there.
    if (folder.isEmpty())
        askSyncFolder(folder);
    finishCompanyChoice(folder, !folder.isEmpty());
}

// Leaving the list also ends the company switch: _switchCompany no longer forces the list, so a
// later sign-in from this window may take a stored company directly.
void LoginDialog::chooserCompanyCancel()
{
    manager()->setAutoLoginFlag(false);
    _switchCompany = false;
    manager()->cancelLogin();
    proxySetUpCancel();
}

// --- network settings ------------------------------------------------------------------

void LoginDialog::showNetworkProxyWidget()
{
    ui->_stackedDialog->setCurrentIndex(LoginWidget::NetworkPage);
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitle(QStringLiteral("网络设置"));
    setTitleLabelVisible(true);
    setSetupButtonVisible(false);
    setTitleBarHeight(60);
    resizeForPage(300, 300);
    const int index = gAppProxyIndexForType(gAppProxyType());
    // setCurrentIndex emits nothing when the index stays the same, so the slot is called directly;
    // the blocker prevents a second run when the index does change.
    const QSignalBlocker blocker(ui->_proxyType);
    ui->_proxyType->setCurrentIndex(index);
    proxyTypeCurrentIndexChanged(index);
    ui->_serverIP->setText(gAppServerHost().trimmed());
    // The page opens without the result of an earlier visit, nor a test still running from it.
    if (QNetworkReply *running = _testReply) {
        // abort() makes the reply finish at once. With the pointer cleared beforehand,
        // testConnectionFinished sees a reply that is not the current one, frees it and shows
        // nothing.
        _testReply = nullptr;
        running->abort();
    }
    ui->_testResult->clear();
    ui->_testResult->setStyleSheet(QString());
}

// Replaces the fields with the settings stored for the chosen type, so text typed for another type
// is dropped. Types without a server get empty, disabled fields.
void LoginDialog::proxyTypeCurrentIndexChanged(int index)
{
    const bool hasServer = gAppProxyIndexHasServer(index);
    for (QLineEdit *edit : {ui->_hostName, ui->_port, ui->_user, ui->_password}) {
        // Unblocked, each change would run lineEditTextChanged, which enables the OK button; the
        // state of both buttons is worked out once at the end instead.
        const QSignalBlocker blocker(edit);
        edit->clear();
    }
    if (hasServer) {
        const QNetworkProxy proxy = gAppNetworkProxy(gAppProxyTypeForIndex(index));
        const QSignalBlocker b1(ui->_hostName), b2(ui->_port), b3(ui->_user), b4(ui->_password);
        ui->_hostName->setText(proxy.hostName());
        // Port 0 means that none is set and is shown as an empty field, which also keeps the test
        // button disabled.
        ui->_port->setText(proxy.port() ? QString::number(proxy.port()) : QString());
        ui->_user->setText(proxy.user());
        ui->_password->setText(proxy.password());
    }
    for (QLineEdit *edit : {ui->_hostName, ui->_port, ui->_user, ui->_password})
        edit->setEnabled(hasServer);
    ui->_testConnectionButton->setEnabled(!ui->_hostName->text().isEmpty() && !ui->_port->text().isEmpty());
    // A type without a server can be saved as it is; one with a server needs at least a host here,
    // and saveNetWorkConfig asks for the port as well.
    ui->_netSetupOkButton->setEnabled(!(hasServer && ui->_hostName->text().isEmpty()));
}

// Any edit enables OK, even one that empties the host: saveNetWorkConfig makes the full check and
// saves nothing if host or port is missing.
void LoginDialog::lineEditTextChanged(const QString &)
{
    ui->_testConnectionButton->setEnabled(!ui->_hostName->text().isEmpty() && !ui->_port->text().isEmpty());
    ui->_netSetupOkButton->setEnabled(true);
}

void LoginDialog::testConnection()
{
    ui->_testResult->setText(QStringLiteral("测试连接中..."));
    ui->_testResult->setStyleSheet(QString());
    // The test uses the values in the fields, saved or not. Remembering the newest reply makes the
    // result of an earlier test count as outdated.
    _testReply = gAppStartProxyTest(_testManager, ui->_proxyType->currentIndex(), ui->_hostName->text(), ui->_port->text(),
                       ui->_user->text(), ui->_password->text());
}

void LoginDialog::testConnectionFinished(QNetworkReply *reply)
{
    // Outdated replies are freed too, hence before the comparison. deleteLater leaves the reply
    // usable for the rest of this slot.
    reply->deleteLater();
    if (reply != _testReply)
        return;
    _testReply = nullptr;
    const AppProxyTestResult result = gAppProxyTestResult(reply);
    ui->_testResult->setText(result.text);
    ui->_testResult->setStyleSheet(result.styleSheet);
}

void LoginDialog::saveNetWorkConfig()
{
    const int index = ui->_proxyType->currentIndex();
    const bool hasServer = gAppProxyIndexHasServer(index);
    // Incomplete input is not saved: the page stays open and goes back to the stored type and its
    // values.
    if (hasServer && (ui->_hostName->text().isEmpty() || ui->_port->text().isEmpty())) {
        const int stored = gAppProxyIndexForType(gAppProxyType());
        const QSignalBlocker blocker(ui->_proxyType);
        ui->_proxyType->setCurrentIndex(stored);
        proxyTypeCurrentIndexChanged(stored);
        return;
    }
    // For index 1 just the type is stored; the other choices are saved as a whole proxy built from
    // the fields.
    if (index == 1) {
        gAppSaveProxyType(AppProxyTypeSystem);
    } else {
        gAppSaveProxySettings(gAppProxyForIndex(index, ui->_hostName->text(), ui->_port->text(), ui->_user->text(),
                                                ui->_password->text()));
    }
    gAppSetServerHost(ui->_serverIP->text().trimmed());
    // Emitted after both the proxy and the server host are stored, so that whoever handles it
    // finds the new values.
    emit manager()->checkNetwork();
    QTimer::singleShot(SessionTimers::interval(SessionTimers::ProxySavedReturn), this, &LoginDialog::proxySetUpCancel);
}

// Puts back the title, title bar, size and setup button that the other pages change. It does not
// stop a login, check or download; callers that need this do it first.
void LoginDialog::proxySetUpCancel()
{
    hideLoading();
    setTitle(QStringLiteral("书匣登录"));
    ui->_stackedDialog->setCurrentIndex(LoginWidget::LoginPage);
    setTitleLabelVisible(false);
    setSetupButtonVisible(true);
    setTitleBarBackground(QStringLiteral(":/images/login/login.png"));
    setTitleBarHeight(150);
    setTitleBarWidth(300);
    resizeForPage(300, 210);
}

// --- new version -----------------------------------------------------------------------

void LoginDialog::checkVersionResult2(const QVariantMap &info, bool newer, bool)
{
    _versionInfo = info;
    _forcedUpdate = info.value(QStringLiteral("compellent")).toBool();
    // A forced update is offered whatever gAppShouldOfferVersion says, but nothing is offered
    // unless the version is newer.
    if (newer && (_forcedUpdate || gAppShouldOfferVersion(info.value(QStringLiteral("dispaly_version")).toString()))) {
        ui->_stackedDialog->setCurrentIndex(LoginWidget::VersionPage);
        showVersionPage();
        return;
    }
    startLogin();
}

// A failed version check does not block the sign-in.
void LoginDialog::checkVersionFailed2(const HTTPErrorSP &)
{
    startLogin();
}

// Shows an offer that did not come from this dialog's own check. _versionOnly makes declining or
// finishing an optional update close the window instead of signing in.
void LoginDialog::showNewVersion(const QVariantMap &info, bool, bool)
{
    _versionOnly = true;
    _versionInfo = info;
    _forcedUpdate = info.value(QStringLiteral("compellent")).toBool();
    ui->_stackedDialog->setCurrentIndex(LoginWidget::VersionPage);
    showVersionPage();
}

void LoginDialog::centreOnDesktop()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        // On a free area of 1920 x 1040 at 0,0 a window of 300 x 300 goes to 810,370. The area's
        // own origin is added because a panel or another screen may shift it.
        move(desktop.x() + (desktop.width() - width()) / 2, desktop.y() + (desktop.height() - height()) / 2);
    }
}

// Reads _versionInfo and _forcedUpdate, which must be set first. A failed download returns here
// too, so the inner stack is put back to the offer, page 0; page 1 holds the progress bar.
void LoginDialog::showVersionPage()
{
    emit setRootHiddenWindowLoginEnable(false);
    setSetupButtonVisible(false);
    hideLoading();
    // The notes need more room than the login page: a plain title bar over them.
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleLabelVisible(true);
    setTitleBarHeight(60);
    // Plain resize rather than resizeForPage: the window is moved to the centre on the next line
    // anyway.
    resize(300, 300);
    centreOnDesktop();
    ui->_stackedDialog->setCurrentIndex(LoginWidget::VersionPage);
    ui->_stackedWidget->setCurrentIndex(0);
    _downloadHandle->setUrl(_versionInfo.value(QStringLiteral("url")).toString(),
                            _versionInfo.value(QStringLiteral("file_name")).toString());
    ui->_versionLabel->setText(
        QStringLiteral("发现书匣新版本：%1").arg(_versionInfo.value(QStringLiteral("dispaly_version")).toString()));
    // The notes come from outside, so they are shown as plain text and not interpreted as markup.
    ui->_versionDescription->setPlainText(_versionInfo.value(QStringLiteral("description")).toString());
    ui->_isWarnBox->setVisible(!_forcedUpdate);
    ui->CancelButton->setText(_forcedUpdate ? QStringLiteral("退出") : QStringLiteral("暂不升级"));
    ui->_updataInformationLabel->setVisible(_forcedUpdate);
    if (_forcedUpdate)
        ui->_updataInformationLabel->setText(QStringLiteral("此版本必须升级后才能使用"));
}

// The page's second button has three meanings: it quits the program for a forced update, closes
// the window for a mere offer, and otherwise resumes the sign-in that the offer interrupted.
void LoginDialog::changeToLoginDialog()
{
    if (_forcedUpdate) {
        qDebug() << "start quit";
        QCoreApplication::quit();
        return;
    }
    if (ui->_isWarnBox->isChecked())
        gAppSetIgnoredVersion(_versionInfo.value(QStringLiteral("dispaly_version")).toString());
    if (_versionOnly) {
        close();
        return;
    }
    // The reset comes first because showProgress keeps the title bar and size, which are still
    // those of the version page.
    proxySetUpCancel();
    centreOnDesktop();
    showProgress(QStringLiteral("正在登录"));
    if (manager()->isOnline())
        startLogin();
    else
        BaseMessageBox::showQuestion(kOffline, QString(), QStringLiteral("确 定"), QString(), 0, this);
}

void LoginDialog::downloadUpdataVersion()
{
    // The box is hidden for a forced update but could still be ticked, so the forced flag is
    // tested as well.
    if (!_forcedUpdate && ui->_isWarnBox->isChecked())
        gAppSetIgnoredVersion(_versionInfo.value(QStringLiteral("dispaly_version")).toString());
    if (!manager()->isOnline()) {
        BaseMessageBox::showError(QStringLiteral("连接服务器异常，版本更新失败!"), QString(), QStringLiteral("确 定"),
                                  QString(), 0, this);
        return;
    }
    ui->_stackedWidget->setCurrentIndex(1);
    ui->progressBar->setValue(0);
    _downloadHandle->download();
}

void LoginDialog::updateVersionDownloadProgress(qint64 received, qint64 total)
{
    // The bar counts in int. A total of 3,000,000,000 bytes is cut to 2,147,483,647, so the bar is
    // full once that many have arrived.
    ui->progressBar->setMaximum(int(qMin<qint64>(total, INT_MAX)));
    ui->progressBar->setValue(int(qMin<qint64>(received, INT_MAX)));
}

void LoginDialog::updateVersionDownloadFinished()
{
    const QString path = QDir::toNativeSeparators(_downloadHandle->targetPath());
    qDebug() << "download new version with" << path << "finished";
    // Nothing here can verify a downloaded program, so it is never run: the user installs it.
    BaseMessageBox::information(QStringLiteral("新版本安装包已下载到：\n%1\n请退出书匣后安装新版本。").arg(path), this);
    DesktopOpener::open(QFileInfo(path).absolutePath(), this);
    // Tested before _versionOnly, so a forced update ends the program even when the window was
    // opened just for the offer.
    if (_forcedUpdate) {
        qDebug() << "start quit";
        QCoreApplication::quit();
        return;
    }
    if (_versionOnly) {
        close();
        return;
    }
    proxySetUpCancel();
    showProgress(QStringLiteral("正在登录"));
    startLogin();
}

void LoginDialog::updateVersionDownloadFailed(const QString &text)
{
    BaseMessageBox::showError(text, QString(), QStringLiteral("确 定"), QString(), 0, this);
    // Returns to the offer, where the user can try again or decline.
    showVersionPage();
}

void LoginDialog::stopUpdateDownload()
{
    _downloadHandle->cancelDownload();
}

// --- keys ------------------------------------------------------------------------------

void LoginDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter is consumed on each page, because QDialog would otherwise press the default button. It
    // acts only on the login and company pages.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentPage() == LoginWidget::LoginPage)
            loginVersionCheck();
        else if (currentPage() == LoginWidget::CompanyPage)
            showSyncDirPathChooserDialog();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LoginDialog::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
}
