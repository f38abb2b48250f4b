// Shows the recycle bin's list of disks of the demo account (from a devserver of its own), once
// as listed and once with an operation's result tip, and the properties dialog of a file in a
// bin, and saves each as a PNG under build/screenshots/. Run it under a real X server: xvfb-run -a build/tests/disk/disk_screenshots
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DevServerProcess.h"
#include "FilePropertyDialog.h"
#include "FrameLook.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "RecycleListView.h"
#include "RecycleResourceModel.h"
#include "ScreenshotSaver.h"

#include <QApplication>
#include <QTextStream>

namespace {

bool saveRecycleListShots()
{
    RecycleResourceModel model;
    RecycleListView view;
    view.setStyleSheet(QStringLiteral("RecycleListView{background:white;border:none;}"));
    view.setModel(&model);
    view.resize(760, 300);
    view.show();

    bool finished = false;
    QObject::connect(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, [&] {
        finished = true;
        model.insertDiskRows(); // as the main window does after every finished request
    });
    model.load(8, QString(), QString());
    if (!gTestWaitFor([&] { return finished; }) || model.rowCount() == 0) {
        QTextStream(stderr) << "the list of disks did not come\n";
        return false;
    }
    bool saved = gTestSaveScreenshot(&view, QStringLiteral("recycle_disks"));
    view.recycleOperationSlot(RecycleResourceModel::Restored, QStringLiteral("还原成功，路径为：/照片/风景.png"));
    saved &= gTestSaveScreenshot(&view, QStringLiteral("recycle_disks_result_tip"));
    return saved;
}

// The properties of the file in the group circle's bin (读书会 holds 旧书单.txt).
bool saveFilePropertyDialogShot()
{
    RecycleResourceModel model;
    bool finished = false;
    QObject::connect(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, [&] { finished = true; });
    model.load(8, QString(), QString());
    if (!gTestWaitFor([&] { return finished; }))
        return false;
    QVariantMap groupDisk;
    for (const QVariant &disk : model.disks()) {
        if (disk.toMap().value(QStringLiteral("type")).toString() == QLatin1String("lisan_disk"))
            groupDisk = disk.toMap();
    }
    finished = false;
    const QString diskId = groupDisk.value(QStringLiteral("id")).toString();
    model.load(8, diskId, QStringLiteral("lisan_disk"));
    if (!gTestWaitFor([&] { return finished; }) || model.rowCount() == 0) {
        QTextStream(stderr) << "the group circle's bin did not come\n";
        return false;
    }
    FilePropertyDialog dialog(diskId, model.itemAt(model.rowCount() - 1));
    dialog.show();
    return gTestSaveScreenshot(&dialog, QStringLiteral("file_properties"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    application.setStyleSheet(gAppBaseStyleSheet());
    NetTestEnvironment environment;
    CryptoInitializer crypto;

    DevServerProcess server;
    QString error;
    if (!server.start(&error)) {
        QTextStream(stderr) << "the devserver did not start: " << error << "\n";
        return 1;
    }
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    gTestUseDemoAccount(environment.user());
    gAppSetServerHost(server.host());

    const bool allSaved = saveRecycleListShots();
    const bool dialogSaved = saveFilePropertyDialogShot();
    HTTPRequestQueue::setSharedInstance(nullptr);
    server.stop();
    return allSaved && dialogSaved ? 0 : 1;
}
