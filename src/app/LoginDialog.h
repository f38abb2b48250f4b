#pragma once

#include "BaseDialog.h"
#include "BaseError.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class CompanyListViewModel;
class DownloadNewVersionHandle;
class LoginWidget;
class PortValidator;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The sign-in window. It never talks to the server itself: it drives the session manager
// and follows its signals through five pages (login, progress, new version, network
// settings, company list). Accepted means the login completed.
class LoginDialog : public BaseDialog
{
    Q_OBJECT
public:
    LoginDialog(bool switchCompany, bool fromTray, bool versionOnly, QWidget *parent = nullptr);
    ~LoginDialog() override;

    void prepareCompanySwitch();
    void startLogin();
    void finishCompanyChoice(const QString &syncFolder, bool proceed);
    bool checkCompanyLockStatus(const QVariantMap &company);
    void showNewVersion(const QVariantMap &info, bool, bool);
    void stopUpdateDownload();

    LoginWidget *form() const { return ui.get(); }
    QVariantMap company() const { return _company; }

signals:
    void setRootHiddenWindowLoginEnable(bool enable);

public slots:
    void loginVersionCheck();
    void cancelLogin();
    void userDidStartLogin() {}
    void userDidFinishLogin();
    void userDidFailLogin(const HTTPErrorSP &error);
    void autoCheckboxSlot(int state);
    // Company choice
    void userIsPartOfCompanies(const QVariantList &users);
    void showSyncDirPathChooserDialog();
    void chooserCompanyCancel();
    // Network settings
    void proxyTypeCurrentIndexChanged(int index);
    void lineEditTextChanged(const QString &text);
    void testConnection();
    void testConnectionFinished(QNetworkReply *reply);
    void saveNetWorkConfig();
    void proxySetUpCancel();
    // New version
    void checkVersionResult2(const QVariantMap &info, bool newer, bool manual);
    void checkVersionStart2() {}
    void checkVersionFailed2(const HTTPErrorSP &error);
    void changeToLoginDialog();
    void downloadUpdataVersion();
    void updateVersionDownloadProgress(qint64 received, qint64 total);
    void updateVersionDownloadFinished();
    void updateVersionDownloadFailed(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

protected slots:
    void showNetworkProxyWidget() override;

private:
    // The typed account and password; false (after telling the user) when either is empty.
    bool typedCredentials(QString *name, QString *password);
    void loginManually();
    // The chooser, proposing folder when one was recorded; folder becomes the choice, and gets
    // its hidden folder, which marks it as the synced one.
    bool askSyncFolder(QString &folder);
    void backToLoginPage();
    void resizeForPage(int width, int height);
    void showProgress(const QString &text);
    void showVersionPage();
    void centreOnDesktop();
    void configureUserLogging(const QString &syncFolder);
    int currentPage() const;

    std::unique_ptr<LoginWidget> ui;
    std::unique_ptr<DownloadNewVersionHandle> _downloadHandle;
    QVariantMap _versionInfo;
    bool _forcedUpdate = false;
    bool _fromTray = false;
    bool _versionOnly = false;
    QVariantMap _company;
    QNetworkAccessManager *_testManager = nullptr;
    // The proxy test whose result the network page shows; an earlier one is not heard.
    QPointer<QNetworkReply> _testReply;
    bool _switchCompany = false;
    QVariantList _companies;
    CompanyListViewModel *_companyModel = nullptr;
    // The short delay before the version check; stopped when the user cancels meanwhile.
    QTimer *_versionCheckTimer = nullptr;
};
