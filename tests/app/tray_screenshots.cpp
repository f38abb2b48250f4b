// Shows the tray's message list with the demo account's box messages (from a devserver of its
// own) and a failed upload, placed by a tray icon at the bottom right, and saves it as a PNG
// under build/screenshots/. Run it under a real X server: xvfb-run -a tray_screenshots
#include "AppSettings.h"
#include "ApplicationLook.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "NetTestEnvironment.h"
#include "ScreenshotSaver.h"
#include "TrayMessageDialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTextStream>

namespace {

QVariantList demoBoxes(DevServerProcess &server, int type)
{
    return server
        .signedJson("GET", QStringLiteral("/pda/%1/msgbox/info_list?type=%2&tweet_id=").arg(DemoAccounts::DemoUserId).arg(type),
                    {}, QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password),
                    QString::fromLatin1(DemoAccounts::MainCompanyId))
        .value(QStringLiteral("info_list"))
        .toList();
}

// Lets the senders' photos arrive.
void settle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    NetTestEnvironment environment;
    CryptoInitializer crypto;
    gAppApplyApplicationLook(application);
    gTestUseDemoAccount(environment.user());
    gAppSetNeedMessageSound(false);

    DevServerProcess server;
    QString error;
    if (!server.start(&error)) {
        QTextStream(stderr) << "the devserver did not start: " << error << "\n";
        return 1;
    }
    gAppSetServerHost(server.host());
    const QVariantList boxes = demoBoxes(server, 4) + demoBoxes(server, 5);
    if (boxes.isEmpty()) {
        QTextStream(stderr) << "the demo account has no box messages\n";
        return 1;
    }

    TrayMessageDialog dialog;
    dialog.addBoxMessages(boxes);
    dialog.addFailedTransfer(0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    dialog.refreshAndPlace(screen.right() - 60, screen.bottom() - 10);
    dialog.show();
    settle(1500);
    bool allSaved = gTestSaveScreenshot(&dialog, QStringLiteral("tray_message_list"));
    QTextStream(stdout) << "window " << dialog.width() << "x" << dialog.height() << " at " << dialog.x() << ","
                        << dialog.y() << ", title " << dialog.windowTitle() << "\n";
    return allSaved ? 0 : 1;
}
