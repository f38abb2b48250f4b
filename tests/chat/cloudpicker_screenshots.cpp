// Shows the chat's cloud-file picker on demo's own disk (the sync disk's folder with its
// picture thumbnails, two items chosen) and on a search result, from a devserver of its own,
// signed in, and saves them as PNGs under build/screenshots/. Run it under a real X server:
//   xvfb-run -a build/tests/chat/cloudpicker_screenshots
#include "CloudResourceListModel.h"
#include "DemoAccounts.h"
#include "FrameLook.h"
#include "ScreenshotSaver.h"
#include "SelectCloudFileDialog.h"
#include "SendToListView.h"
#include "SessionFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

namespace {

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

bool listed(CloudResourceListModel *model, const QString &name)
{
    return gTestWaitFor([&] { return !model->isLoading() && gTestRowNamed(model, name) >= 0; });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppInitFrameResources();
    application.setStyleSheet(gAppBaseStyleSheet());

    SessionFixture fixture;
    if (!fixture.startServer() || !fixture.signIn(key(DemoAccounts::DemoUser), key(DemoAccounts::Password))) {
        QTextStream(stderr) << "the demo account could not sign in\n";
        return 1;
    }
    SelectCloudFileDialog picker(QModelIndex(), 3, nullptr);
    auto *list = picker.findChild<SendToListView *>(key("_cloudListView"));
    auto *model = qobject_cast<CloudResourceListModel *>(list->model());
    picker.show();
    if (!listed(model, key("同步盘"))) {
        QTextStream(stderr) << "the own disk was not listed\n";
        return 1;
    }
    list->setCurrentIndex(model->index(gTestRowNamed(model, key("同步盘")), 0));
    QTest::keyClick(list, Qt::Key_Return);
    if (!listed(model, key("  风景.png"))) {
        QTextStream(stderr) << "the sync disk was not listed\n";
        return 1;
    }
    list->clearSelection();
    for (const QString &name : {key("照片"), key("  晚霞.jpg")})
        list->selectionModel()->select(model->index(gTestRowNamed(model, name), 0), QItemSelectionModel::Select);
    picker.findChild<QPushButton *>(key("_addsharerButton"))->click();
    list->selectionModel()->select(model->index(gTestRowNamed(model, key("  风景.png")), 0), QItemSelectionModel::Select);
    // The thumbnails arrive after the rows.
    gTestSettle(1500);
    bool saved = gTestSaveScreenshot(&picker, key("cloud-picker-own-disk"));

    picker.findChild<QLineEdit *>(key("_searchEdit"))->setText(key("晚霞"));
    picker.findChild<QPushButton *>(key("_searchButton"))->click();
    if (!listed(model, key("  晚霞 小图.jpg"))) {
        QTextStream(stderr) << "the search found nothing\n";
        return 1;
    }
    gTestSettle(1500);
    saved = gTestSaveScreenshot(&picker, key("cloud-picker-search")) && saved;
    return saved ? 0 : 1;
}
