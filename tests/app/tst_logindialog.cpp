// The login dialog against the devserver, headless: the login page's checks, the company
// rules, the lock statuses, the sync folder step (also for a recorded folder that has gone),
// the version offer and the network page.
#include "AppPaths.h"
#include "AppSettings.h"
#include "ChangeSyncFolderDialog.h"
#include "CloudDiskComboBox.h"
#include "ContextMenuCommands.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "DownloadNewVersionHandle.h"
#include "ExplorerSessionObjects.h"
#include "GlobalDatabase.h"
#include "LoginDialog.h"
#include "LoginWindows.h"
#include "LoginWidget.h"
#include "MetaTypes.h"
#include "ProxyTypeIndex.h"
#include "SecretStore.h"
#include "ServerFolderModifier.h"
#include "SessionFixture.h"
#include "SessionObjectFactories.h"
#include "SessionTimers.h"
#include "StandInOpener.h"
#include "SyncEngine.h"
#include "SyncFolderFixture.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserManager.h"
#include "UserDatabase.h"
#include "WindowRegistry.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const QString kPassword = QString::fromLatin1(Password);

// Answers every modal dialog: the sync folder chooser with a folder (or a rejection when
// none is set), every message box with its first button. Keeps the box texts and the
// folders the chooser proposed; whenAsked runs as the chooser opens.
struct Answers
{
    QString folder;
    QStringList boxes;
    QStringList proposals;
    std::function<void()> whenAsked;
    int choosers = 0;
    DialogAutoAnswer::Scope scope{[this](QDialog *dialog) {
        if (auto *chooser = qobject_cast<ChangeSyncFolderDialog *>(dialog)) {
            ++choosers;
            proposals << chooser->findChild<QLineEdit *>(QStringLiteral("_pathEdit"))->text();
            if (whenAsked)
                whenAsked();
            if (folder.isEmpty())
                return int(QDialog::Rejected);
            chooser->findChild<QLineEdit *>(QStringLiteral("_pathEdit"))->setText(folder);
            chooser->findChild<QPushButton *>(QStringLiteral("_okButton"))->click();
            return chooser->result();
        }
        boxes << SessionFixture::messageText(dialog);
        return 1;
    }};
};

int page(LoginDialog &dialog)
{
    return dialog.form()->_stackedDialog->currentIndex();
}

void typeAndLogin(LoginDialog &dialog, const QString &account, const QString &password)
{
    dialog.form()->_usernameEdit->setText(account);
    dialog.form()->_passwordEdit->setText(password);
    dialog.form()->_loginButton->click();
}

// The login's engines, as the client registers them at start-up, for one test.
struct SessionObjectsScope
{
    SessionObjectsScope()
    {
        gAppRegisterMetaTypes();
        gAppRegisterTransferSessionObjects();
        gAppRegisterExplorerSessionObjects();
    }
    ~SessionObjectsScope()
    {
        SessionObjectFactories::setCacheServiceFactory(nullptr);
        ContextMenuCommands::setFactory(nullptr);
        SessionObjectFactories::setFileSyncerQueueFactory(nullptr);
        SessionObjectFactories::setTransferTaskQueueFactory(nullptr);
    }
};

} // namespace

class TestLoginDialog : public QObject
{
    Q_OBJECT
private slots:
    void init() { SessionTimers::setInterval(SessionTimers::ProxySavedReturn, 10); }
    void loginPageChecksItsFields();
    void firstLoginAsksForTheFolderAndSignsIn();
    void recordedFolderGoneAsksForAFolder_data();
    void recordedFolderGoneAsksForAFolder();
    void companyRules_data();
    void companyRules();
    void lockStatusesEndTheLogin_data();
    void lockStatusesEndTheLogin();
    void versionOffer_data();
    void versionOffer();
    void installerFolderThatNothingOpens();
    void networkPageTypeTableAndButtons();
    void networkPageSavesAndTestsThroughAProxy();
    void networkPageTestOfASilentProxyEndsAndOpensFresh();
    void cancelledPagesKeepTheWindowsPlace();
    void autoLoginThatCannotBeKeptIsSaid();
};

void TestLoginDialog::loginPageChecksItsFields()
{
    SessionFixture fixture;
    Answers answers;
    LoginDialog dialog(false, false, false);
    QCOMPARE(dialog.form()->_passwordEdit->maxLength(), 12);
    typeAndLogin(dialog, QStringLiteral("  "), QStringLiteral("x"));
    QCOMPARE(answers.boxes, QStringList{QStringLiteral("帐号或密码不能为空 ")});
    QCOMPARE(page(dialog), int(LoginWidget::LoginPage));

    // Offline: the message, and back to the login page.
    fixture.session()->onlineStateChanged(false);
    typeAndLogin(dialog, QStringLiteral("demo"), QStringLiteral("x"));
    QCOMPARE(answers.boxes.last(), QStringLiteral("连接服务器失败，请检查网络设置！"));
    QCOMPARE(page(dialog), int(LoginWidget::LoginPage));
}

void TestLoginDialog::firstLoginAsksForTheFolderAndSignsIn()
{
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    Answers answers;
    answers.folder = fixture.syncFolder(QStringLiteral("书匣同步盘"));
    LoginDialog dialog(false, false, false);
    dialog.show();
    QSignalSpy finished(fixture.session(), &UserManager::userDidFinishLogin);
    typeAndLogin(dialog, QString::fromLatin1(DemoUser), kPassword);
    QCOMPARE(page(dialog), int(LoginWidget::ProgressPage));
    QVERIFY(finished.wait(15000));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(answers.choosers, 1);
    QCOMPARE(fixture.session()->state(), int(UserManager::LoggedIn));
    QCOMPARE(fixture.session()->syncDirPath(), answers.folder);
    QVERIFY(QFileInfo(answers.folder + QStringLiteral("/.vek")).isDir());

    // The per-user log configuration names log.txt in the hidden folder, escaped for a
    // reader that takes the file as ISO-8859-1.
    QFile properties(answers.folder + QStringLiteral("/.vek/log4j.properties"));
    QVERIFY(properties.open(QIODevice::ReadOnly));
    const QByteArray text = properties.readAll();
    QCOMPARE(text.count("log4j.appender.R.File="), 1);
    QVERIFY(text.endsWith("\\u4e66\\u5323\\u540c\\u6b65\\u76d8/.vek/log.txt"));
    for (const char c : text)
        QVERIFY(uchar(c) < 0x80);
}

void TestLoginDialog::recordedFolderGoneAsksForAFolder_data()
{
    QTest::addColumn<QString>("choice"); // empty: the chooser is cancelled
    QTest::addColumn<bool>("putBack"); // the folder is put back at its place while the chooser is open
    QTest::newRow("cancelled") << "" << false;
    QTest::newRow("the old place again") << "同步盘" << false;
    QTest::newRow("another folder") << "新同步盘" << false;
    QTest::newRow("the folder put back while asked, chosen") << "同步盘" << true;
}

// Promise: everything deleted because the folder is gone — a recorded sync folder moved away
// (or on a disk not mounted) is not made anew at sign-in: the user is told and asked for a
// folder, proposed the old place; nothing is made or downloaded before a folder is chosen, and
// a chosen one starts afresh with a first sync (its hidden folder, and the revision in it, is new).
// The folder itself, put back while the chooser is open, is accepted there as it is.
void TestLoginDialog::recordedFolderGoneAsksForAFolder()
{
    QFETCH(QString, choice);
    QFETCH(bool, putBack);
    SessionObjectsScope engines;
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    const QString userId = ServerFolderModifier::addAccount(fixture.server(), QStringLiteral("moved"));
    QVERIFY(!userId.isEmpty());
    ServerFolderModifier remote(fixture.server(), userId);
    QVERIFY(remote.create(QStringLiteral("from server/old.txt"), "on the server"));

    // What an earlier login left: the folder recorded, with its hidden folder and a revision
    // that knows the server's file; then the folder is moved away.
    const QString old = fixture.syncFolder();
    const QString moved = fixture.syncFolder(QStringLiteral("moved away"));
    QVERIFY(QDir().mkpath(old + QStringLiteral("/.vek")));
    QSettings(old + QStringLiteral("/.vek/options.ini"), QSettings::IniFormat).setValue(QStringLiteral("app/revision"), 1000);
    { UserDatabase database(old + QStringLiteral("/.vek/vek.db")); }
    UserDatabase::closeFile(old + QStringLiteral("/.vek/vek.db"));
    QVERIFY(!gTestWriteFile(old, QStringLiteral("kept.txt")).isNull());
    QVERIFY(!gTestWriteFile(old, QStringLiteral(".vek/marker")).isNull());
    QVERIFY(QDir().rename(old, moved));
    {
        GlobalDatabase database(QStringLiteral("seed"));
        database.updateSyncFolderPath(old, QString(), QString::fromLatin1(MainCompanyId), userId);
    }

    UserManager *session = fixture.session();
    Answers answers;
    if (!choice.isEmpty())
        answers.folder = fixture.syncFolder(choice);
    bool madeBeforeTheChoice = true;
    answers.whenAsked = [&] {
        madeBeforeTheChoice = QFileInfo::exists(old) || session->transferTaskQueue() || session->syncEngine();
        if (putBack)
            QDir().rename(moved, old);
    };
    QSignalSpy companies(session, &UserManager::userIsPartOfCompanies);
    QSignalSpy finished(session, &UserManager::userDidFinishLogin);
    LoginDialog dialog(false, false, false);
    dialog.show();
    typeAndLogin(dialog, QStringLiteral("moved"), kPassword);
    QVERIFY(companies.wait(15000));
    QCOMPARE(answers.boxes.size(), 1);
    QVERIFY2(answers.boxes.first().startsWith(QStringLiteral("找不到同步文件夹“%1”").arg(old)),
             qPrintable(answers.boxes.first()));
    QCOMPARE(answers.proposals, QStringList{old});
    QVERIFY(!madeBeforeTheChoice);
    QVERIFY(QFileInfo::exists((putBack ? old : moved) + QStringLiteral("/.vek/options.ini")));

    if (choice.isEmpty()) {
        // Nobody is signed in and nothing was made, not even by the logout of quitting.
        QCOMPARE(session->state(), int(UserManager::LoggedOut));
        QCOMPARE(page(dialog), int(LoginWidget::LoginPage));
        session->logout(false);
        QVERIFY(!QFileInfo::exists(old));
        QCOMPARE(fixture.session()->globalDatabase()->loadUserSyncDirPath(QString::fromLatin1(MainCompanyId), userId),
                 old);
        return;
    }
    QVERIFY(finished.wait(15000));
    QCOMPARE(session->syncDirPath(), answers.folder);
    SyncEngine *engine = session->syncEngine();
    QVERIFY(engine);
    if (putBack) {
        // The same folder, hidden folder and content: nothing started afresh.
        QTRY_VERIFY_WITH_TIMEOUT(engine->state() == SyncEngine::Finished || engine->state() == SyncEngine::Failed,
                                 60000);
        QVERIFY(QFile::exists(old + QStringLiteral("/.vek/marker")));
        QVERIFY(QFile::exists(old + QStringLiteral("/kept.txt")));
        return;
    }
    // A first sync: the server's file arrives.
    QTRY_COMPARE_WITH_TIMEOUT(engine->state(), SyncEngine::Finished, 60000);
    QCOMPARE(gTestLocalTreeState(answers.folder), remote.remoteState());
    QVERIFY(QFile::exists(answers.folder + QStringLiteral("/from server/old.txt")));
}

void TestLoginDialog::companyRules_data()
{
    QTest::addColumn<QString>("storedCompany");
    QTest::addColumn<bool>("storedAutoLogin");
    QTest::addColumn<bool>("switchCompany");
    QTest::addColumn<QString>("folder"); // empty: the chooser is cancelled
    QTest::addColumn<QString>("outcome");

    const QString main = QString::fromLatin1(MainCompanyId);
    QTest::newRow("stored company, auto login: taken") << main << true << false << "sync" << "signed-in";
    QTest::newRow("stored company, no auto login: page") << main << false << false << "sync" << "page";
    QTest::newRow("no stored company: page") << "0" << true << false << "sync" << "page";
    QTest::newRow("switch mode: page") << main << true << true << "sync" << "page";
    QTest::newRow("stored company gone") << "999" << true << false << "sync" << "not-found";
    QTest::newRow("page, chooser cancelled") << "0" << false << false << "" << "cancelled";
}

void TestLoginDialog::companyRules()
{
    QFETCH(QString, storedCompany);
    QFETCH(bool, storedAutoLogin);
    QFETCH(bool, switchCompany);
    QFETCH(QString, folder);
    QFETCH(QString, outcome);
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    {
        // What an earlier login of the account left in the global database.
        GlobalDatabase database(QStringLiteral("seed"));
        User user;
        user.setUserName(QString::fromLatin1(MultiUser));
        user.setUid(QString::fromLatin1(MultiUserIdMain));
        user.setCid(storedCompany);
        user.setPassword(kPassword);
        user.setAutoLogin(storedAutoLogin);
        user.setLastLoginTime(QDateTime::currentDateTime());
        QVERIFY(database.updateUser(user));
        database.updateSyncFolderPath(fixture.syncFolder(), QString(), QString::fromLatin1(MainCompanyId),
                                      QString::fromLatin1(MultiUserIdMain));
    }
    // The recorded folder is there, with the hidden folder of its syncs.
    QVERIFY(QDir().mkpath(fixture.syncFolder() + QStringLiteral("/.vek")));
    Answers answers;
    if (!folder.isEmpty())
        answers.folder = fixture.syncFolder(folder);
    UserManager *session = fixture.session();
    QSignalSpy companies(session, &UserManager::userIsPartOfCompanies);
    QSignalSpy finished(session, &UserManager::userDidFinishLogin);
    // The company switch is the registry's, as the main window's menu asks for it.
    if (!WindowRegistry::isRegistered(QStringLiteral("LoginDialog")))
        gAppRegisterLoginWindows();
    std::unique_ptr<QWidget> made = switchCompany
        ? WindowRegistry::create(QStringLiteral("LoginDialog"), {{QStringLiteral("companySwitch"), true}})
        : std::make_unique<LoginDialog>(false, false, false);
    QVERIFY(qobject_cast<LoginDialog *>(made.get()));
    LoginDialog &dialog = *static_cast<LoginDialog *>(made.get());
    dialog.show();
    // A stored account with automatic login signs in as the dialog opens.
    if (!switchCompany && !storedAutoLogin)
        typeAndLogin(dialog, QString::fromLatin1(MultiUser), kPassword);
    QVERIFY(companies.wait(15000));
    if (outcome == QLatin1String("signed-in")) {
        QVERIFY(finished.wait(15000));
        QCOMPARE(session->user()->cid(), storedCompany);
        QCOMPARE(answers.choosers, 0);
        // The stored folder is used as it is; the per-user log still gets its place.
        QVERIFY(QFile::exists(fixture.syncFolder() + QStringLiteral("/.vek/log4j.properties")));
        return;
    }
    if (outcome == QLatin1String("not-found")) {
        QCOMPARE(answers.boxes, QStringList{QStringLiteral("帐号不存在或密码错误")});
        QCOMPARE(page(dialog), int(LoginWidget::LoginPage));
        QVERIFY(dialog.form()->_passwordEdit->text().isEmpty());
        QCOMPARE(session->state(), int(UserManager::LoggedOut));
        return;
    }
    QCOMPARE(page(dialog), int(LoginWidget::CompanyPage));
    QListView *list = dialog.form()->_companyListView;
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(list->currentIndex().row(), 0);
    // The second company has no folder yet: the chooser is asked.
    list->setCurrentIndex(list->model()->index(1, 0));
    dialog.form()->_rightButton->click();
    QCOMPARE(answers.choosers, 1);
    if (outcome == QLatin1String("cancelled")) {
        QCOMPARE(session->state(), int(UserManager::LoggedOut));
        QCOMPARE(page(dialog), int(LoginWidget::CompanyPage));
        return;
    }
    QVERIFY(finished.wait(15000));
    QCOMPARE(session->user()->cid(), QString::fromLatin1(OtherCompanyId));
    QCOMPARE(session->syncDirPath(), answers.folder);
}

void TestLoginDialog::lockStatusesEndTheLogin_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << QString::fromLatin1(DisabledUser) << QStringLiteral("帐号不存在或密码错误");
    QTest::newRow("2") << QString::fromLatin1(FrozenUser) << QStringLiteral("公司被冻结");
    QTest::newRow("3") << QString::fromLatin1(InactiveUser) << QStringLiteral("帐号未激活");
    QTest::newRow("4") << QString::fromLatin1(ExpiredUser) << QString();
}

void TestLoginDialog::lockStatusesEndTheLogin()
{
    QFETCH(QString, account);
    QFETCH(QString, text);
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    Answers answers;
    UserManager *session = fixture.session();
    QSignalSpy companies(session, &UserManager::userIsPartOfCompanies);
    LoginDialog dialog(false, false, false);
    typeAndLogin(dialog, account, kPassword);
    QVERIFY(companies.wait(15000));
    QCOMPARE(answers.boxes.size(), 1);
    if (!text.isEmpty())
        QCOMPARE(answers.boxes.first(), text);
    else // the server's expiry text with the company's contact lines
        QVERIFY(answers.boxes.first().size() > 4);
    QCOMPARE(page(dialog), int(LoginWidget::LoginPage));
    QCOMPARE(session->state(), int(UserManager::LoggedOut));
    QCOMPARE(answers.choosers, 0);
}

void TestLoginDialog::versionOffer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ignoreFirst");
    QTest::addColumn<bool>("offered");
    QTest::newRow("none") << "none" << false << false;
    QTest::newRow("newer") << "newer" << false << true;
    QTest::newRow("newer, ignored") << "newer" << true << false;
    QTest::newRow("forced, ignored") << "forced" << true << true;
}

void TestLoginDialog::versionOffer()
{
    QFETCH(QString, mode);
    QFETCH(bool, ignoreFirst);
    QFETCH(bool, offered);
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    fixture.server().admin(QStringLiteral("software"), {{QStringLiteral("mode"), mode}});
    if (ignoreFirst) {
        const QVariantMap reply = fixture.server().signedJson("GET", QStringLiteral("/pda/software"), {}, QString(), QString());
        gAppSetIgnoredVersion(reply.value(QStringLiteral("dispaly_version")).toString());
    }
    Answers answers;
    answers.folder = fixture.syncFolder();
    UserManager *session = fixture.session();
    QSignalSpy companies(session, &UserManager::userIsPartOfCompanies);
    LoginDialog dialog(false, false, false);
    QSignalSpy rootLogin(&dialog, &LoginDialog::setRootHiddenWindowLoginEnable);
    typeAndLogin(dialog, QString::fromLatin1(DemoUser), kPassword);
    if (!offered) {
        QVERIFY(companies.wait(15000));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(page(dialog), int(LoginWidget::VersionPage), 15000);
    QCOMPARE(rootLogin.size(), 1);
    const bool forced = mode == QLatin1String("forced");
    QCOMPARE(dialog.form()->_isWarnBox->isVisibleTo(&dialog), !forced);
    QCOMPARE(dialog.form()->CancelButton->text(), forced ? QStringLiteral("退出") : QStringLiteral("暂不升级"));
    if (forced)
        return;
    // Ignoring the version and postponing goes on with the login, and stores the choice.
    dialog.form()->_isWarnBox->setChecked(true);
    dialog.form()->CancelButton->click();
    QVERIFY(companies.wait(15000));
    QVERIFY(!gAppShouldOfferVersion(dialog.form()->_versionLabel->text().section(QStringLiteral("："), 1)));
}

// A downloaded installer whose folder no program opens: after the box that names the
// installer, a box names the folder.
void TestLoginDialog::installerFolderThatNothingOpens()
{
    SessionFixture fixture;
    Answers answers;
    LoginDialog dialog(false, false, true);
    dialog.showNewVersion({{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/vek-setup.bin")},
                           {QStringLiteral("file_name"), QStringLiteral("vek-setup.bin")},
                           {QStringLiteral("dispaly_version"), QStringLiteral("9.9.9")}},
                          true, false);
    const StandInOpener opener(4);
    dialog.updateVersionDownloadFinished();
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes.size(), 2, 30000);
    const QString folder = QDir::toNativeSeparators(QFileInfo(DownloadNewVersionHandle::downloadFolder()).absoluteFilePath());
    QVERIFY2(QString(answers.boxes.last()).remove(QLatin1Char('\n')).contains(folder), qPrintable(answers.boxes.join('|')));
}

void TestLoginDialog::networkPageTypeTableAndButtons()
{
    SessionFixture fixture;
    LoginDialog dialog(false, false, false);
    LoginWidget *form = dialog.form();
    gAppSaveProxyType(12345); // unknown: shown as no proxy
    QMetaObject::invokeMethod(&dialog, "showNetworkProxyWidget");
    QCOMPARE(page(dialog), int(LoginWidget::NetworkPage));
    QCOMPARE(form->_proxyType->currentIndex(), 0);
    QVERIFY(!form->_hostName->isEnabled());
    QVERIFY(form->_netSetupOkButton->isEnabled());

    form->_proxyType->setCurrentIndex(2); // HTTP, nothing stored: default port 80
    QCOMPARE(form->_port->text(), QStringLiteral("80"));
    QVERIFY(form->_hostName->isEnabled());
    QVERIFY(!form->_netSetupOkButton->isEnabled());
    QVERIFY(!form->_testConnectionButton->isEnabled());
    form->_hostName->setText(QStringLiteral("proxy.example"));
    QVERIFY(form->_testConnectionButton->isEnabled());
    QVERIFY(form->_netSetupOkButton->isEnabled());
    form->_proxyType->setCurrentIndex(3); // SOCKS5: 1080
    QCOMPARE(form->_port->text(), QStringLiteral("1080"));
    QVERIFY(form->_hostName->text().isEmpty());

    // "确定" with an empty host stores nothing and shows the stored settings again.
    form->_netSetupOkButton->setEnabled(true);
    form->_netSetupOkButton->click();
    QCOMPARE(gAppProxyType(), 12345);
    QCOMPARE(form->_proxyType->currentIndex(), 0);

    form->_proxyType->setCurrentIndex(1);
    form->_netSetupOkButton->click();
    QCOMPARE(gAppProxyType(), int(AppProxyTypeSystem));
    QTRY_COMPARE(page(dialog), int(LoginWidget::LoginPage));
    QMetaObject::invokeMethod(&dialog, "showNetworkProxyWidget");
    QCOMPARE(form->_proxyType->currentIndex(), 1);
    QVERIFY(form->_hostName->text().isEmpty());
    // The port validator refuses a lone leading zero.
    form->_proxyType->setCurrentIndex(2);
    form->_port->clear();
    QTest::keyClick(form->_port, Qt::Key_0);
    QVERIFY(form->_port->text().isEmpty());
}

void TestLoginDialog::networkPageSavesAndTestsThroughAProxy()
{
    SessionFixture fixture;
    gAppSetServerHost(QStringLiteral(" 127.0.0.1:1 "));
    TestHttpServer proxy;
    QVERIFY(proxy.listen());
    // Qt never sends loopback traffic through a proxy: the test asks for a name only the
    // test proxy answers.
    gAppSetProxyTestUrl(QStringLiteral("http://proxy-test.invalid/"));
    LoginDialog dialog(false, false, false);
    LoginWidget *form = dialog.form();
    QSignalSpy checkNetwork(fixture.session(), &UserManager::checkNetwork);
    QMetaObject::invokeMethod(&dialog, "showNetworkProxyWidget");
    form->_proxyType->setCurrentIndex(2);
    form->_hostName->setText(QStringLiteral("127.0.0.1"));
    form->_port->setText(QString::number(proxy.port()));
    form->_user->setText(QStringLiteral("puser"));
    form->_password->setText(QStringLiteral("psecret"));
    // The proxy asks for credentials first: the test answers with the ones typed.
    CannedResponse challenge;
    challenge.status = 407;
    challenge.headers << qMakePair(QByteArray("Proxy-Authenticate"), QByteArray("Basic realm=\"test\""));
    proxy.setDefaultResponse(challenge);
    form->_testConnectionButton->click();
    QCOMPARE(form->_testResult->text(), QStringLiteral("测试连接中..."));
    QTRY_VERIFY_WITH_TIMEOUT(proxy.requestCount() >= 2, 15000);
    QVERIFY(proxy.requests().first().target.contains("proxy-test.invalid"));
    QCOMPARE(proxy.requests().at(1).header("Proxy-Authorization"),
             QByteArray("Basic ") + QByteArray("puser:psecret").toBase64());
    QTRY_COMPARE_WITH_TIMEOUT(form->_testResult->text(), QStringLiteral("连接失败"), 15000);

    proxy.setDefaultResponse(CannedResponse::json("{}"));
    form->_testConnectionButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(form->_testResult->text(), QStringLiteral("连接成功"), 15000);
    QCOMPARE(form->_testResult->styleSheet(), QStringLiteral("color: #000000"));

    form->_netSetupOkButton->click();
    QCOMPARE(checkNetwork.size(), 1);
    QCOMPARE(gAppProxyType(), int(QNetworkProxy::HttpProxy));
    const QNetworkProxy stored = gAppNetworkProxy(QNetworkProxy::HttpProxy);
    QCOMPARE(stored.port(), proxy.port());
    QCOMPARE(stored.password(), QStringLiteral("psecret"));
    QCOMPARE(ConfigIniSettings().value(QStringLiteral("SERVER/HTTP_HOST")).toString(), QStringLiteral("127.0.0.1:1"));

    // A proxy that is not there.
    proxy.close();
    form->_testConnectionButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(form->_testResult->text(), QStringLiteral("连接失败"), 15000);
    QCOMPARE(form->_testResult->styleSheet(), QStringLiteral("color: #ff0000"));
}

// A proxy that takes the connection and never answers fails the test after the bound, as a
// closed port does; the page opens again without that result, and without hearing a test
// still running from before.
void TestLoginDialog::networkPageTestOfASilentProxyEndsAndOpensFresh()
{
    SessionFixture fixture;
    gAppSetReplyTimeoutSeconds(1);
    TestHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setDefaultResponse(CannedResponse::json("{}").held());
    gAppSetProxyTestUrl(QStringLiteral("http://proxy-test.invalid/"));
    LoginDialog dialog(false, false, false);
    LoginWidget *form = dialog.form();
    QMetaObject::invokeMethod(&dialog, "showNetworkProxyWidget");
    form->_proxyType->setCurrentIndex(2);
    form->_hostName->setText(QStringLiteral("127.0.0.1"));
    form->_port->setText(QString::number(proxy.port()));
    form->_testConnectionButton->click();
    QCOMPARE(form->_testResult->text(), QStringLiteral("测试连接中..."));
    QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(form->_testResult->text(), QStringLiteral("连接失败"), 30000);
    QCOMPARE(form->_testResult->styleSheet(), QStringLiteral("color: #ff0000"));

    QMetaObject::invokeMethod(&dialog, "showNetworkProxyWidget");
    QCOMPARE(form->_testResult->text(), QString());

    // Opened again while a test runs: that test is dropped, not shown later.
    form->_proxyType->setCurrentIndex(2);
    form->_hostName->setText(QStringLiteral("127.0.0.1"));
    form->_port->setText(QString::number(proxy.port()));
    form->_testConnectionButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.heldCount(), 2, 15000);
    QMetaObject::invokeMethod(&dialog, "showNetworkProxyWidget");
    QCOMPARE(form->_testResult->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(proxy.abortedCount(), 2, 15000);
    QCoreApplication::processEvents();
    QCOMPARE(form->_testResult->text(), QString());
    gAppSetProxyTestUrl(QString());
}

// The network page's and the company page's "取消" bring the login page back where the user
// left the window.
void TestLoginDialog::cancelledPagesKeepTheWindowsPlace()
{
    SessionFixture fixture;
    Answers answers;
    LoginDialog dialog(false, false, false);
    dialog.show();
    const QPoint place(217, 143);
    dialog.move(place);
    QTRY_COMPARE(dialog.pos(), place);
    LoginWidget *form = dialog.form();

    QMetaObject::invokeMethod(&dialog, "showNetworkProxyWidget");
    QCOMPARE(page(dialog), int(LoginWidget::NetworkPage));
    form->_netSetupCancelButton->click();
    QCOMPARE(page(dialog), int(LoginWidget::LoginPage));
    QCOMPARE(dialog.pos(), place);

    const auto company = [](const QString &id, const QString &name) {
        return QVariant(QVariantMap{{QStringLiteral("id"), QString(QStringLiteral("u") + id)},
                                    {QStringLiteral("company_id"), id},
                                    {QStringLiteral("company_name"), name}});
    };
    dialog.userIsPartOfCompanies(QVariantList{company(QStringLiteral("801"), QStringLiteral("甲公司")),
                                              company(QStringLiteral("802"), QStringLiteral("乙公司"))});
    QCOMPARE(page(dialog), int(LoginWidget::CompanyPage));
    form->_CancelButton->click();
    QCOMPARE(page(dialog), int(LoginWidget::LoginPage));
    QCOMPARE(dialog.pos(), place);
    QVERIFY(answers.boxes.isEmpty());
}

// Where no store can keep the secret key (no keychain, and a config folder the key file cannot
// be written to) the password is not saved for the next start: ticking "自动登录" says so.
void TestLoginDialog::autoLoginThatCannotBeKeptIsSaid()
{
    SessionFixture fixture;
    const QString settingsFile = AppSettings().fileName();
    const QString settingsRoot = QFileInfo(QFileInfo(settingsFile).absolutePath()).absolutePath();
    const QString blocker = fixture.syncRoot() + QStringLiteral("/not a folder");
    QFile blockerFile(blocker);
    QVERIFY(blockerFile.open(QIODevice::WriteOnly));
    blockerFile.close();
    SecretStore::forgetKey();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocker + QStringLiteral("/settings"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot store the secret key")));
    const bool loaded = SecretStore::loadKey();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsRoot);
    QCOMPARE(AppSettings().fileName(), settingsFile);
    QVERIFY(!loaded);

    LoginDialog dialog(false, false, false);
    dialog.show();
    QCheckBox *autoLogin = dialog.form()->_savePwdCheckBox;
    QLabel *notice = dialog.form()->_autoLoginNotice;
    QVERIFY(!autoLogin->isChecked());
    QVERIFY(!notice->isVisible());
    autoLogin->click();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("无法保持自动登录"));
    autoLogin->click();
    QVERIFY(!notice->isVisible());

    // Once a key is there the password is kept, and nothing is said.
    QVERIFY(SecretStore::loadKey());
    autoLogin->click();
    QVERIFY(autoLogin->isChecked());
    QVERIFY(!notice->isVisible());
}

QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
