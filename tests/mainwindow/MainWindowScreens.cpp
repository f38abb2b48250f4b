#include "MainWindowScreens.h"

#include "CircleDiskDialog.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "RootHiddenWindow.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "VekApplication.h"

#include <QCoreApplication>


bool gTestShootMainWindow(SessionFixture &fixture, const std::function<bool(CircleDiskDialog &)> &shoot)
{
    if (!fixture.startServer())
        return gTestScreenshotFailed(QStringLiteral("the devserver did not start"));
    if (!fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)))
        return gTestScreenshotFailed(QStringLiteral("the demo account did not sign in"));
    bool shown = false;
    bool shot = false;
    // The window the root window runs is caught here, photographed, and closed.
    DialogAutoAnswer::Scope scope([&](QDialog *dialog) {
        auto *window = qobject_cast<CircleDiskDialog *>(dialog);
        if (!window)
            return int(QDialog::Rejected);
        shown = true;
        // The first-run tip over the page is not what the window shows day to day.
        window->hideShadowTipLabel();
        window->show();
        shot = shoot(*window);
        return int(QDialog::Accepted);
    });
    RootHiddenWindow root(qobject_cast<VekApplication *>(QCoreApplication::instance()));
    root.showCircleDiskDialog();
    if (!shown)
        return gTestScreenshotFailed(QStringLiteral("the root window opened no main window"));
    return shot;
}
