// Shows the main window's cloud-disk commands as the root window opens the window (through the
// window registry) for the demo account signed in against a devserver of its own, and saves
// them as PNGs under build/screenshots/: a demo folder opened with a file's context menu, and
// the New menu with the types of a Templates folder. Menus are windows of their own: each is
// painted over the window's picture where it stands on the screen.
// Run it under a real X server: xvfb-run -a mainwindowcommands_screenshots
#include "ApplicationLook.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "CloudDiskView.h"
#include "MainWindowRegistration.h"
#include "MainWindowScreens.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "ScreenshotSaver.h"
#include "SessionFixture.h"
#include "TransferSessionObjects.h"
#include "VekApplication.h"
#include "ui_CloudDiskWidget.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

namespace {

const QString kFolder = QStringLiteral("工作资料");
const QString kFile = QStringLiteral("项目计划.txt");

// A Templates folder of the user's, as xdg-user-dirs names it.
bool makeTemplates(const QTemporaryDir &templates)
{
    for (const QString &name : {QStringLiteral("周报.docx"), QStringLiteral("预算表.xlsx"), QStringLiteral("会议纪要.txt")}) {
        QFile file(templates.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QFile dirs(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
    if (config.isEmpty() || !QDir().mkpath(config) || !dirs.open(QIODevice::WriteOnly))
        return false;
    dirs.write("XDG_TEMPLATES_DIR=\"" + QFile::encodeName(templates.path()) + "\"\n");
    return true;
}

bool listingDone(const CircleDiskDialog &window)
{
    return !window._folderIdPath.isEmpty() && !window._loading && !window._resourceModel->isLoading();
}

// The window's picture with its open menus painted where they stand.
bool saveWithMenus(QWidget &window, const QList<QMenu *> &menus, const QString &name)
{
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    for (QMenu *menu : menus) {
        if (menu && menu->isVisible())
            painter.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
    }
    painter.end();
    return gTestSavePicture(shot, name);
}

bool shootContextMenu(CircleDiskDialog &window)
{
    CloudDiskView *list = window._ui->_resourceListView;
    // The folder is opened as a user opens it: selected, then Open.
    const QModelIndex folder = rowNamed(window, kFolder);
    if (!folder.isValid())
        return gTestScreenshotFailed(QStringLiteral("no demo folder %1").arg(kFolder));
    list->setCurrentIndex(folder);
    window.openDiskFile();
    if (!gTestWaitFor([&window] { return listingDone(window) && rowNamed(window, kFile).isValid(); }))
        return gTestScreenshotFailed(QStringLiteral("the folder %1 did not list %2").arg(kFolder, kFile));
    const QModelIndex file = rowNamed(window, kFile);
    list->setCurrentIndex(file);
    gTestSettle(300);
    const QPoint at = list->viewport()->mapToGlobal(list->visualRect(file).center() + QPoint(10, 10));
    window.SlotDiskContextMenu(at);
    gTestSettle(500);
    const bool saved = saveWithMenus(window, {window._itemMenu}, QStringLiteral("commands-context-menu"));
    window._itemMenu->hide();
    return saved;
}

bool shootNewMenu(CircleDiskDialog &window)
{
    window.showNewBtnMenu();
    gTestSettle(500);
    const bool saved = saveWithMenus(window, {window._newMenu}, QStringLiteral("commands-new-menu"));
    window._newMenu->hide();
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    VekApplication application(argc, argv);
    gAppRegisterMetaTypes();
    gAppApplyApplicationLook(application);
    gAppRegisterMainWindow();
    gAppRegisterTransferSessionObjects();
    SessionFixture fixture;
    QTemporaryDir templates;
    if (!makeTemplates(templates)) {
        gTestScreenshotFailed(QStringLiteral("the Templates folder could not be made"));
        return 1;
    }
    const bool saved = gTestShootMainWindow(fixture, [](CircleDiskDialog &window) {
        return gTestWaitFor([&window] { return listingDone(window); }) && shootContextMenu(window)
            && shootNewMenu(window);
    });
    return saved ? 0 : 1;
}
