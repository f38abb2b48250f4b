#include "AppLogger.h"
#include "AppPaths.h"
#include "ApplicationLook.h"
#include "ChatSessionObjects.h"
#include "ChatWindows.h"
#include "CopyFileForChangeSyncDir.h"
#include "CryptoInitializer.h"
#include "DesCipher.h"
#include "DiskWindows.h"
#include "ExplorerSessionObjects.h"
#include "HTTPRequestQueue.h"
#include "LoginWindows.h"
#include "MainWindowRegistration.h"
#include "MetaTypes.h"
#include "NetworkProxyFactory.h"
#include "PreferenceWindows.h"
#include "ProcessMemory.h"
#include "QtTranslation.h"
#include "RootHiddenWindow.h"
#include "SecretStore.h"
#include "ShareWindows.h"
#include "SingleInstance.h"
#include "TransferSessionObjects.h"
#include "TransferViewWindows.h"
#include "UserManager.h"
#include "VekApplication.h"
#include "WebEnginePluginLoader.h"
#include "WebEngineProcessSettings.h"

#include <QDebug>
#include <QTranslator>

#include <memory>

int main(int argc, char *argv[])
{
    ProcessMemory::keepLargeBuffersApart();
    // The web view's engine takes its process settings before the application object exists;
    // the engine itself is loaded only with the first preview.
    gAppPrepareWebEngine();
    VekApplication application(argc, argv);
    QTranslator translator;
    gAppInstallQtTranslation(translator);
    CryptoInitializer crypto;
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterExplorerSessionObjects();
    gAppRegisterChatSessionObjects();
    gAppRegisterDiskWindows();
    gAppRegisterMainWindow();
    gAppRegisterTransferViewWindows();
    gAppRegisterPreferenceWindows();
    gAppRegisterLoginWindows();
    gAppRegisterChatWindows();
    gAppRegisterShareWindows();
    gAppRegisterSyncFolderRelocation();

    AppLogger *logger = AppLogger::sharedInstance();
    logger->install();
    // Until sign-in moves the log into the sync folder, it is kept with the per-user data.
    logger->configure(QCoreApplication::applicationDirPath() + QStringLiteral("/log4j.properties"),
                      gAppApplicationDataDir());
    logger->setHandleQtMessages(false);
    gAppRegisterWebEnginePlugin();

    QCoreApplication::setApplicationName(QStringLiteral("vek"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEK_VERSION_TEXT));
    gAppApplyApplicationLook(application);

    // One instance per user: a later start asks the running one to show itself, waits for
    // its answer and ends. It ends too when it cannot ask, or cannot tell: two clients of one
    // account would share one sync folder and one set of databases.
    SingleInstance instance(gAppApplicationDataDir());
    switch (instance.claim()) {
    case SingleInstance::First:
        break;
    case SingleInstance::AlreadyRunning:
        if (SingleInstance::sendShowRequest())
            qInfo() << "the running instance was asked to show itself";
        else
            qWarning() << "vek already runs for this user but could not be asked to show itself: this start ends";
        return 0;
    case SingleInstance::Unavailable:
        qCritical() << "cannot tell whether vek already runs for this user (the instance lock in"
                    << instance.lockFilePath() << "cannot be taken): this start ends";
        return 1;
    }

    // The key for stored secrets is loaded here, once, before any window or database call
    // can need one: asking the keychain waits for its answer.
    if (!SecretStore::loadKey())
        qCritical() << "the secret key is not available: saved passwords can be neither read nor stored";
    if (!DesCipher::selfTest())
        qCritical() << "the DES self-test failed: signed requests will be refused";

    // Closing dialogs never ends the program; only the tray's quit and the login dialog's
    // refusal do.
    QApplication::setQuitOnLastWindowClosed(false);
    QNetworkProxyFactory::setApplicationProxyFactory(new NetworkProxyFactory); // owned by Qt
    qDebug() << "started";

    int result = 0;
    {
        RootHiddenWindow window(&application);
        window.hide();
        instance.setShowRequestHandler([&window] { window.showRequested(); });
        result = application.exec();
        instance.setShowRequestHandler({});
    }
    // The session's per-login objects and threads end with it.
    UserManager::destroySharedInstance();
    // The queue's replies belong to the network manager: drop them before the application goes.
    HTTPRequestQueue::setSharedInstance(nullptr);
    qDebug() << "ended with" << result;
    return result;
}
