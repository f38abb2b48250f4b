#include "AppLogger.h"
#include "ApplicationLook.h"
#include "AppPaths.h"
#include "CryptoInitializer.h"
#include "DesCipher.h"
#include "HTTPRequestQueue.h"
#include "LoginDialog.h"
#include "MetaTypes.h"
#include "SecretStore.h"
#include "SyncSessionObjects.h"
#include "TransferSessionObjects.h"
#include "User.h"
#include "UserManager.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    CryptoInitializer crypto;
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterSyncSessionObjects();

    AppLogger *logger = AppLogger::sharedInstance();
    logger->install();
    // Until sign-in moves the log into the sync folder, it is kept with the per-user data.
    logger->configure(QCoreApplication::applicationDirPath() + QStringLiteral("/log4j.properties"),
                      gAppApplicationDataDir());
    logger->setHandleQtMessages(false);

    QCoreApplication::setApplicationName(QStringLiteral("vek"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEK_VERSION_TEXT));
    QApplication::setQuitOnLastWindowClosed(false);
    gAppApplyApplicationLook(application);

    // The key for stored secrets is loaded here, once, before any window or database call
    // can need one: asking the keychain waits for its answer.
    if (!SecretStore::loadKey())
        qCritical() << "the secret key is not available: saved passwords can be neither read nor stored";
    if (!DesCipher::selfTest())
        qCritical() << "the DES self-test failed: signed requests will be refused";
    qDebug() << "started";

    // Until the tray's root window exists, start-up opens the login dialog directly; closing
    // it without signing in ends the program, as the root window will do.
    UserManager *session = UserManager::sharedInstance();
    int result = 0;
    bool signedIn = false;
    {
        LoginDialog dialog(false, false, false);
        signedIn = dialog.exec() == QDialog::Accepted;
    }
    if (signedIn) {
        qInfo() << "logged in as" << session->user()->userName() << "company" << session->user()->cid();
        result = application.exec();
    }
    UserManager::destroySharedInstance();
    // The queue's replies belong to the network manager: drop them before the application goes.
    HTTPRequestQueue::setSharedInstance(nullptr);
    return result;
}
