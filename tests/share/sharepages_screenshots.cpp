// Shows the demo account's shared-with-me feed (the demo data's shares over three dates) and
// the sharees popup of its folder 工作资料, from a devserver of its own, signed in, and saves
// them as PNGs under build/screenshots/. Run it under a real X server:
//   xvfb-run -a build/tests/share/sharepages_screenshots
#include "CloudMySharerDlg.h"
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "ShareWindows.h"
#include "TAShareListView.h"
#include "TAShareResourceModel.h"

#include <QApplication>
#include <QListView>
#include <QTextStream>

namespace {

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The id of a folder at the top of demo's sync disk.
QString demoFolder(SessionFixture &fixture, const QString &name)
{
    const QVariantMap top = fixture.server().signedJson("GET", key("/pda/101/my_disk/-1?get_sync_type=2"), {},
                                                        key(DemoAccounts::DemoUser), key(DemoAccounts::Password));
    for (const QVariant &folder : top.value(key("my_disk")).toMap().value(key("folders")).toList()) {
        if (folder.toMap().value(key("name")).toString() == name)
            return folder.toMap().value(key("id")).toString();
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppInitFrameResources();
    gAppInitShareResources();
    application.setStyleSheet(gAppBaseStyleSheet());

    SessionFixture fixture;
    if (!fixture.startServer() || !fixture.signIn(key(DemoAccounts::DemoUser), key(DemoAccounts::Password))) {
        QTextStream(stderr) << "the demo account could not sign in\n";
        return 1;
    }
    bool saved = true;
    {
        // As the main window's page holds it: no frame, rows 45 px high.
        TAShareResourceModel model(nullptr);
        TAShareListView view;
        view.setFrameShape(QFrame::NoFrame);
        view.setStyleSheet(key("QListView{background-color:#ffffff;} QListView::item{height:45px;}"));
        view.resize(520, 400);
        view.setModel(&model);
        view.show();
        model.load(8, false, 10);
        if (!gTestWaitFor([&] { return model.rowCount() > 0 && !model.isLoading(); })) {
            QTextStream(stderr) << "the feed did not come\n";
            return 1;
        }
        // The thumbnails of the pictures arrive after the rows.
        gTestSettle(1500);
        saved = gTestSaveScreenshot(&view, key("share-feed")) && saved;
    }
    {
        const QString folderId = demoFolder(fixture, key("工作资料"));
        if (folderId.isEmpty()) {
            QTextStream(stderr) << "demo has no folder 工作资料\n";
            return 1;
        }
        CloudMySharerDlg popup(nullptr);
        popup.setObjectId(folderId);
        popup.setObjectType(true);
        popup.loadSharees(8, false);
        popup.show();
        auto *list = popup.findChild<QListView *>(key("_myshare_listView"));
        if (!list || !gTestWaitFor([&] { return list->model() && list->model()->rowCount() > 0; })) {
            QTextStream(stderr) << "the sharees did not come\n";
            return 1;
        }
        gTestSettle(1000);
        saved = gTestSaveScreenshot(&popup, key("share-sharees")) && saved;
    }
    return saved ? 0 : 1;
}
