// Shows the main window as the root window opens it (through the window registry) for the demo
// account signed in against a devserver of its own, and saves it as PNGs under
// build/screenshots/: the top of my disk, its picture folder with thumbnails, and a circle's
// disk in detail rows.
// Run it under a real X server: xvfb-run -a mainwindowframe_screenshots
#include "AddressBarWidget.h"
#include "ApplicationLook.h"
#include "CircleDiskDialog.h"
#include "CircleListModel.h"
#include "CircleResourceListModel.h"
#include "ItemDataRoles.h"
#include "MainWindowRegistration.h"
#include "MainWindowScreens.h"
#include "MetaTypes.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "VekApplication.h"
#include "ui_CloudDiskWidget.h"

#include <QHash>
#include <QListView>
#include <QPixmap>

namespace {

bool listingDone(const CircleDiskDialog &window)
{
    return !window._loading && window._ui->_addressBarWidget->isEnabled() && !window._resourceModel->isLoading()
        && window._resourceModel->rowCount() > 0;
}

QModelIndex rowNamed(const CircleResourceListModel *rows, const QString &name)
{
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->index(row, 0).data().toString().trimmed() == name)
            return rows->index(row, 0);
    }
    return {};
}

// Waits until every picture row shows its thumbnail instead of the type icon it starts with.
bool waitForThumbnails(const CircleResourceListModel *rows)
{
    QHash<int, qint64> typeIcons;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        const QString name = index.data().toString().trimmed().toLower();
        if (name.endsWith(QLatin1String(".png")) || name.endsWith(QLatin1String(".jpg")))
            typeIcons.insert(row, index.data(Qt::DecorationRole).value<QPixmap>().cacheKey());
    }
    return !typeIcons.isEmpty() && gTestWaitFor([&] {
        for (auto it = typeIcons.cbegin(); it != typeIcons.cend(); ++it) {
            if (rows->index(it.key(), 0).data(Qt::DecorationRole).value<QPixmap>().cacheKey() == it.value())
                return false;
        }
        return true;
    });
}

bool enterFolder(CircleDiskDialog &window, const QString &name)
{
    const QModelIndex folder = rowNamed(window._resourceModel, name);
    if (!folder.isValid())
        return false;
    window._folderIdPath.append(folder.data(ItemDataRole::CloudItemId).toString());
    window._folderNamePath.append(name);
    window.reloadResourceModel();
    return gTestWaitFor([&window] { return listingDone(window); });
}

bool selectCircle(CircleDiskDialog &window, const QString &name)
{
    QListView *list = window._ui->_org_listView;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data().toString() == name) {
            list->setCurrentIndex(index);
            return gTestWaitFor([&window] { return listingDone(window); });
        }
    }
    return false;
}

bool takeScreenshots(CircleDiskDialog &window)
{
    bool saved = gTestWaitFor([&window] {
        return window._orgCircleModel->rowCount() > 0 && window._groupCircleModel->rowCount() > 0 && listingDone(window);
    });
    gTestSettle(300);
    saved = saved && gTestSaveScreenshot(&window, QStringLiteral("mainwindow-mydisk"));

    saved = saved && enterFolder(window, QStringLiteral("照片")) && waitForThumbnails(window._resourceModel);
    gTestSettle(300);
    saved = saved && gTestSaveScreenshot(&window, QStringLiteral("mainwindow-mydisk-photos"));

    saved = saved && selectCircle(window, QStringLiteral("产品部"));
    window.showDetailListModel();
    gTestSettle(300);
    return saved && gTestSaveScreenshot(&window, QStringLiteral("mainwindow-circle-detail"));
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterMainWindow();
    SessionFixture fixture;
    return gTestShootMainWindow(fixture, takeScreenshots) ? 0 : 1;
}
