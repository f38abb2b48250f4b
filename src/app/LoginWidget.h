#pragma once

class CloudDiskComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QWidget;

// The form of the login dialog: five pages in one stacked widget (login, progress, new
// version, network settings, company list).
class LoginWidget
{
public:
    enum Page { LoginPage = 0, ProgressPage = 1, VersionPage = 2, NetworkPage = 3, CompanyPage = 4 };

    void setupUi(QWidget *form);

    QStackedWidget *_stackedDialog = nullptr;
    // Page 0
    QLineEdit *_usernameEdit = nullptr;
    QLineEdit *_passwordEdit = nullptr;
    QCheckBox *_savePwdCheckBox = nullptr;
    // Shown beside "自动登录" while the password cannot be kept for the next start.
    QLabel *_autoLoginNotice = nullptr;
    QPushButton *_loginButton = nullptr;
    // Page 1
    QLabel *label_animation = nullptr;
    QPushButton *_cancelButton = nullptr;
    // Page 2
    QLabel *_versionLabel = nullptr;
    QLabel *_updataInformationLabel = nullptr;
    QTextBrowser *_versionDescription = nullptr;
    QStackedWidget *_stackedWidget = nullptr;
    QCheckBox *_isWarnBox = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *_okButton = nullptr;
    QProgressBar *progressBar = nullptr;
    // Page 3
    CloudDiskComboBox *_proxyType = nullptr;
    QPushButton *_testConnectionButton = nullptr;
    QLineEdit *_hostName = nullptr;
    QLineEdit *_port = nullptr;
    QLineEdit *_user = nullptr;
    QLineEdit *_password = nullptr;
    QLabel *_testResult = nullptr;
    QWidget *_serverWidget = nullptr;
    QLineEdit *_serverIP = nullptr;
    QPushButton *_netSetupOkButton = nullptr;
    QPushButton *_netSetupCancelButton = nullptr;
    // Page 4
    QListView *_companyListView = nullptr;
    QPushButton *_rightButton = nullptr;
    QPushButton *_CancelButton = nullptr;

private:
    QWidget *buildLoginPage();
    QWidget *buildProgressPage();
    QWidget *buildVersionPage();
    QWidget *buildNetworkPage();
    QWidget *buildCompanyPage();
};
