// Shows the login page, the company choice of the account "multi" (from a devserver of its
// own) and the sync folder chooser, and saves each as a PNG under build/screenshots/.
// Run it under a real X server: xvfb-run -a session_screenshots
#include "AppSettings.h"
#include "ApplicationLook.h"
#include "ChangeSyncFolderDialog.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DialogAutoAnswer.h"
#include "LoginDialog.h"
#include "LoginWidget.h"
#include "MetaTypes.h"
#include "ScreenshotSaver.h"
#include "SecretStore.h"
#include "TestSettingsSandbox.h"
#include "UserManager.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextStream>

// Takes the three pictures in one run. The exit code is 0 only if no save failed and the company
// page came; a devserver that does not start ends the run at once.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TestSettingsSandbox sandbox;
    CryptoInitializer crypto;
    gAppRegisterMetaTypes();
    SecretStore::loadKey();
    gAppApplyApplicationLook(application);
    // Connections go straight to their host, whatever proxy the system has set.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    DevServerProcess server;
    QString error;
    if (!server.start(&error)) {
        QTextStream(stderr) << "the devserver did not start: " << error << "\n";
        return 1;
    }
    // The host is known only once the server has started, and it must be set before the login
    // below is sent.
    gAppSetServerHost(server.host());
    bool allSaved = true;
    {
        // The enclosing block destroys the dialogs before the shared UserManager is destroyed at
        // the end.
        LoginDialog dialog(false, false, false);
        dialog.show();
        allSaved &= gTestSaveScreenshot(&dialog, QStringLiteral("login_page"));

        LoginWidget *form = dialog.form();
        form->_usernameEdit->setText(QString::fromLatin1(DemoAccounts::MultiUser));
        form->_passwordEdit->setText(QString::fromLatin1(DemoAccounts::Password));
        form->_loginButton->click();
        // The click only starts the login, so the page change is waited for. If it does not come,
        // the run is marked failed but still goes on to the folder chooser.
        if (!gTestWaitFor([form] { return form->_stackedDialog->currentIndex() == LoginWidget::CompanyPage; })) {
            QTextStream(stderr) << "the company page did not come\n";
            allSaved = false;
        } else {
            allSaved &= gTestSaveScreenshot(&dialog, QStringLiteral("company_choice"));
        }
        // Must exist before exec() below: it saves the picture while the chooser is shown, then
        // answers Rejected so that the modal loop ends without a user.
        DialogAutoAnswer::Scope answer([&allSaved](QDialog *shown) {
            allSaved &= gTestSaveScreenshot(shown, QStringLiteral("sync_folder_chooser"));
            return int(QDialog::Rejected);
        });
        ChangeSyncFolderDialog chooser(&dialog);
        chooser.setAllowNewFolder(true);
        // Sample text for the tip; no disk is examined here.
        chooser.showActionTip(QStringLiteral("不支持的磁盘格式：%1").arg(QStringLiteral("FAT32")));
        chooser.exec();
        // The login went no further than the company choice, so it is cancelled while its dialog
        // still exists.
        UserManager::sharedInstance()->cancelLogin();
    }
    UserManager::destroySharedInstance();
    return allSaved ? 0 : 1;
}
