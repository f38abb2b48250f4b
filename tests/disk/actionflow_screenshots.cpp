// Shows the activity feed of the demo account (from a devserver of its own, signed in) with its
// first page and the ">>更多动态" row, and saves it as a PNG under build/screenshots/. Run it
// under a real X server: xvfb-run -a build/tests/disk/actionflow_screenshots
#include "CSActionFlowTableModel.h"
#include "CSActionFlowTableView.h"
#include "CircleDiskActionFlowDialog.h"
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "MetaTypes.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    application.setStyleSheet(gAppBaseStyleSheet());
    gAppRegisterMetaTypes();

    SessionFixture fixture;
    if (!fixture.startServer()
        || !fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password))) {
        QTextStream(stderr) << "the demo account could not sign in\n";
        return 1;
    }
    bool saved = false;
    {
        CircleDiskActionFlowDialog dialog;
        dialog.show();
        if (!gTestWaitFor([&] { return dialog.model()->rowCount() > 0 && !dialog.model()->isLoading(); })) {
            QTextStream(stderr) << "the feed did not come\n";
            return 1;
        }
        // The rows' photos arrive after the page.
        gTestSettle(1500);
        // The last rows and the ">>更多动态" row, as after scrolling down.
        dialog.findChild<CSActionFlowTableView *>()->scrollToBottom();
        saved = gTestSaveScreenshot(&dialog, QStringLiteral("actionflow_feed"));
    }
    return saved ? 0 : 1;
}
