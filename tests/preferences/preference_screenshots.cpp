// Shows the settings dialog as the tray's "设置" opens it for the demo account signed in
// against a devserver of its own, and saves its three pages (the general one also scrolled to
// its proxy and hot-key sections) as PNGs under build/screenshots/.
// Run it under a real X server: xvfb-run -a preference_screenshots
#include "ApplicationLook.h"
#include "DemoAccounts.h"
#include "ExplorerSessionObjects.h"
#include "MetaTypes.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "PreferenceWindows.h"
#include "RootHiddenWindow.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "VekApplication.h"
#include "ui_PreferenceDialog.h"

#include <QPushButton>
#include <QTextStream>

namespace {

bool takeScreenshots(PreferenceDialog &dialog)
{
    Ui_PreferenceDialog *ui = dialog.form();
    gTestSettle(800);
    bool saved = gTestSaveScreenshot(&dialog, QStringLiteral("preferences-basic"));
    // The lower sections of the general page, as its navigation shows them.
    for (int entry : {3, 6}) {
        ui->_itemsView_Basic->setCurrentIndex(ui->_itemsView_Basic->model()->index(entry, 0));
        gTestSettle(300);
        saved = gTestSaveScreenshot(&dialog, QStringLiteral("preferences-basic-%1").arg(entry)) && saved;
    }
    ui->_syncSetupBtn->click();
    gTestSettle(300);
    saved = gTestSaveScreenshot(&dialog, QStringLiteral("preferences-sync")) && saved;
    ui->_fileTransferBtn->click();
    gTestSettle(300);
    return gTestSaveScreenshot(&dialog, QStringLiteral("preferences-transfer")) && saved;
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterExplorerSessionObjects();
    gAppRegisterPreferenceWindows();
    SessionFixture fixture;
    if (!fixture.startServer()) {
        QTextStream(stderr) << "the devserver did not start\n";
        return 1;
    }
    if (!fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password))) {
        QTextStream(stderr) << "the demo account did not sign in\n";
        return 1;
    }
    bool shown = false;
    bool allSaved = false;
    // The dialog the tray runs is photographed page by page, then closed.
    PreferenceDesk desk;
    desk.whileOpen[QStringLiteral("PreferenceDialog")] = [&](QDialog *window) {
        auto *dialog = qobject_cast<PreferenceDialog *>(window);
        shown = dialog != nullptr;
        if (dialog)
            allSaved = takeScreenshots(*dialog);
    };
    RootHiddenWindow root(&application);
    root.showOptionsDialog();
    if (!shown)
        QTextStream(stderr) << "the tray opened no settings dialog\n";
    return shown && allSaved ? 0 : 1;
}
