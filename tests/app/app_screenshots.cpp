// Shows the tray menu signed in with the two-company demo account (from a devserver of its
// own) and signed out, and saves each as a PNG under build/screenshots/.
// Run it under a real X server: xvfb-run -a app_screenshots
#include "ApplicationLook.h"
#include "DemoAccounts.h"
#include "MetaTypes.h"
#include "RootHiddenWindow.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "UserManager.h"
#include "VekApplication.h"

#include <QMenu>
#include <QTextStream>

namespace {

bool saveMenu(RootHiddenWindow &window, const QString &name)
{
    auto *menu = window.findChild<QMenu *>(QStringLiteral("_trayMenu"));
    menu->popup(QPoint(40, 40)); // rebuilt as it opens, as on a click of the tray icon
    QCoreApplication::processEvents();
    const bool saved = gTestSaveScreenshot(menu, name);
    menu->hide();
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    SessionFixture fixture;
    if (!fixture.startServer()) {
        QTextStream(stderr) << "the devserver did not start\n";
        return 1;
    }
    // Signed in before the window exists, so it schedules no login dialog.
    if (!fixture.signIn(QString::fromLatin1(DemoAccounts::MultiUser), QString::fromLatin1(DemoAccounts::Password))) {
        QTextStream(stderr) << "the demo account did not sign in\n";
        return 1;
    }
    fixture.session()->setMultiCompanyUser(true);
    bool allSaved = true;
    {
        RootHiddenWindow window(&application);
        allSaved &= saveMenu(window, QStringLiteral("tray_menu_signed_in"));
        fixture.session()->logout(false);
        allSaved &= saveMenu(window, QStringLiteral("tray_menu_signed_out"));
    }
    return allSaved ? 0 : 1;
}
