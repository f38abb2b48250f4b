/*
 * Signs the demo account in, opens the real main window and lets tests drive it and read it back
 * through its private members. The constructor does the registration that open relies on when it
 * asks the registry for the window by name. openLoaded and enterFolder end in waitForListing,
 * which keeps events running while it polls the window. The waits have a time limit, so a window
 * that gets stuck gives null or false and the test goes on.
 */
#include "MainWindowTestKit.h"

#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "CloudDiskView.h"
#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "MainWindowRegistration.h"
#include "SyncEngine.h"
#include "TitleBar.h"
#include "UserManager.h"
#include "WindowRegistry.h"
#include "ui_CloudDiskWidget.h"

#include <QPushButton>
#include <QtTest>

MainWindowTestKit::MainWindowTestKit()
{
    gAppRegisterMainWindow();
}

bool MainWindowTestKit::signIn()
{
    return _fixture.startServer()
        && _fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password));
}

std::unique_ptr<CircleDiskDialog> MainWindowTestKit::open(const QVariantMap &arguments)
{
    std::unique_ptr<QWidget> widget = WindowRegistry::create(QStringLiteral("CircleDiskDialog"), arguments);
    auto *window = qobject_cast<CircleDiskDialog *>(widget.get());
    if (!window)
        return nullptr;
    // Ownership moves by hand: widget lets go and the returned pointer takes the same object,
    // which both would otherwise delete. After a failed cast widget still owns the object and
    // deletes it on return.
    widget.release();
    window->show();
    return std::unique_ptr<CircleDiskDialog>(window);
}

std::unique_ptr<CircleDiskDialog> MainWindowTestKit::openLoaded()
{
    auto window = open();
    if (window && !waitForListing(*window))
        window.reset();
    return window;
}

bool MainWindowTestKit::waitForListing(CircleDiskDialog &window)
{
    // A new window lists a disk only once both circle lists have come.
    const auto done = [&window] {
        // All the conditions must hold at once. The path alone proves nothing about the rows, as
        // enterFolder fills it before it starts the reload.
        return !window._folderIdPath.isEmpty() && !window._loading && window._ui->_addressBarWidget->isEnabled() && !window._resourceModel->isLoading();
    };
    // Generous: the machines running the tests are loaded.
    return QTest::qWaitFor(done, 20000);
}

bool MainWindowTestKit::dropOnList(CircleDiskDialog &window, const QString &path)
{
    window._droppedUrls = {QUrl::fromLocalFile(path)};
    window.trackDiskDrag(QPoint(120, 80));
    window.startToUpload();
    // True means that the flight has ended, not that the upload has; a test that needs the file on
    // the server must wait for the transfer as well.
    return QTest::qWaitFor([&window] { return !window._dropFlight; }, 20000);
}

bool MainWindowTestKit::enterFolder(CircleDiskDialog &window, const QString &name)
{
    CircleResourceListModel *rows = window._resourceModel;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        if (index.data().toString().trimmed() != name)
            continue;
        // The id path and the name path grow together, one entry for each level, and before the
        // reload. The id is read from the index first, because a model that resets leaves its old
        // indexes invalid.
        window._folderIdPath.append(index.data(ItemDataRole::CloudItemId).toString());
        window._folderNamePath.append(name);
        window.reloadResourceModel();
        return waitForListing(window);
    }
    return false;
}

QStringList MainWindowTestKit::rowNames(const CircleDiskDialog &window)
{
    QStringList names;
    for (int row = 0; row < window._resourceModel->rowCount(); ++row)
        names.append(window._resourceModel->index(row, 0).data().toString().trimmed());
    return names;
}

QStringList MainWindowTestKit::breadcrumb(const CircleDiskDialog &window)
{
    return window._ui->_addressBarWidget->buttonRow()->pathList();
}

QWidget *MainWindowTestKit::loadingOverlay(const CircleDiskDialog &window)
{
    return window.findChild<QWidget *>(QStringLiteral("_loadingWidget"));
}

TitleBar *MainWindowTestKit::titleBar(const CircleDiskDialog &window)
{
    return window.findChild<TitleBar *>();
}

bool MainWindowTestKit::settleSyncEngine(int timeoutMs)
{
    SyncEngine *sync = UserManager::sharedInstance()->syncEngine();
    if (!sync)
        return false;
    // Faults are cleared before the state is looked at, so they are gone even when the engine has
    // already finished, and a run started below does not meet them.
    server().admin(QStringLiteral("fault/clear"));
    if (sync->state() == SyncEngine::Finished)
        return true;
    sync->stopSyncing(false);
    sync->triggerTimeout();
    return QTest::qWaitFor([sync] { return sync->state() == SyncEngine::Finished; }, timeoutMs);
}
