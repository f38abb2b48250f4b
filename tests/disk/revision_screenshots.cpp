// Shows the version history of a file of the demo account (from a devserver of its own: the
// file gets four versions through the admin path), once as listed and once with an older
// version chosen, and saves each as a PNG under build/screenshots/. Run it under a real X
// server: xvfb-run -a build/tests/disk/revision_screenshots
#include "DiskTestKit.h"
#include "FileRevisionDialog.h"
#include "FileRevisionModel.h"
#include "FrameLook.h"
#include "ScreenshotSaver.h"

#include <QApplication>
#include <QTableView>
#include <QTextStream>

namespace {

QString key(const char *name)
{
    return QString::fromUtf8(name);
}

// A file in the demo account's own disk with one version per content; its id.
QString fileWithVersions(DevServerProcess &server, const QList<QByteArray> &contents)
{
    const QVariantMap disk = server.admin(key("disk/tree"), {{key("user_id"), key(DemoAccounts::DemoUserId)}});
    return server.addFileWithVersions(disk.value(key("sync_disk_id")).toString(),
                                      QStringLiteral("2024年第三季度产品路线图与评审意见汇总.docx"), contents);
}

bool saveVersionListShots(const QString &fileId)
{
    FileRevisionDialog dialog(fileId, 0);
    bool finished = false;
    QObject::connect(dialog.model(), &AbstractHTTPRequestItemModel::modelDidFinishLoad, [&] { finished = true; });
    dialog.show();
    if (!gTestWaitFor([&] { return finished; }) || dialog.model()->rowCount() == 0) {
        QTextStream(stderr) << "the version list did not come\n";
        return false;
    }
    bool saved = gTestSaveScreenshot(&dialog, key("file_versions"));
    auto *view = dialog.findChild<QTableView *>(key("_historyDetailView"));
    view->setCurrentIndex(dialog.model()->index(2, 1));
    saved &= gTestSaveScreenshot(&dialog, key("file_versions_chosen"));
    return saved;
}

// The demo account signed in against a devserver of the program's own, as in the disk tests.
class VersionShots : protected DiskTestKit
{
public:
    // Whether every shot was saved.
    bool run()
    {
        if (!beginRun())
            return false;
        const QString fileId = fileWithVersions(
            _server, {QByteArray(48 * 1024, 'a'), QByteArray(230 * 1024, 'b'), QByteArray(1536 * 1024, 'c'),
                      QByteArray(1700 * 1024, 'd')});
        const bool saved = !fileId.isEmpty() && saveVersionListShots(fileId);
        endRun();
        return saved;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    application.setStyleSheet(gAppBaseStyleSheet());
    return VersionShots().run() ? 0 : 1;
}
