#include "MainWindowRegistration.h"

#include "CircleDiskDialog.h"
#include "WindowRegistry.h"

#include <QDebug>
#include <QVariantMap>

namespace {

const QString kMainWindow = QStringLiteral("CircleDiskDialog");

void showPage(CircleDiskDialog *window, const QString &page)
{
    if (page == QLatin1String("cloudDisk")) {
        window->cloudDiskBtnClicked();
    } else if (page == QLatin1String("taShare")) {
        window->cloudDiskBtnClicked();
        window->changeToTAShareDisk();
    } else if (page == QLatin1String("myShare")) {
        window->cloudDiskBtnClicked();
        window->changeToMyShareDisk();
    } else if (page == QLatin1String("syncDisk")) {
        window->syncDiskBtnClicked();
    } else if (page == QLatin1String("chat")) {
        window->chatBtnClicked();
    } else {
        qWarning() << "the main window has no page" << page;
    }
}

// Applied in the order the callers rely on: tips away first, then the page, then what the page
// shows.
void applyArguments(QWidget *widget, const QVariantMap &arguments)
{
    auto *window = qobject_cast<CircleDiskDialog *>(widget);
    if (!window)
        return;
    if (arguments.value(QStringLiteral("hideShadowTips")).toBool())
        window->hideShadowTipLabel();
    if (arguments.contains(QStringLiteral("page")))
        showPage(window, arguments.value(QStringLiteral("page")).toString());
    if (arguments.value(QStringLiteral("conflicts")).toBool())
        window->changeToConflictPage();
    if (arguments.value(QStringLiteral("showUpDownList")).toBool())
        window->showUpDownListBtnClicked();
    if (arguments.contains(QStringLiteral("upDownListIndex")))
        window->setUpDownListCurrentIndex(arguments.value(QStringLiteral("upDownListIndex")).toInt());
    // The chat page's: a tray notice opens its session, the tray's ignore-all reloads the recent
    // list, the screen-capture hot key's picture goes into the chat the window shows.
    if (arguments.value(QStringLiteral("sessionList")).toBool())
        window->sessionBtnClicked();
    if (arguments.contains(QStringLiteral("openDiscussion")))
        window->openNewDiscussion(arguments.value(QStringLiteral("openDiscussion")).toString());
    if (arguments.value(QStringLiteral("reloadRecentSessions")).toBool())
        window->reLoadRecentSession(true);
    if (arguments.contains(QStringLiteral("capture")))
        window->takeHotKeyCapture(arguments.value(QStringLiteral("capture")).value<QPixmap>());
}

} // namespace

void gAppRegisterMainWindow()
{
    WindowRegistry::registerKind(
        kMainWindow, [](const QVariantMap &) -> QWidget * { return new CircleDiskDialog(nullptr); }, applyArguments);
}
