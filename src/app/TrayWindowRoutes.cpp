/*
 * Turns the tray's wishes into a window kind plus a map of named arguments and passes them to the
 * window registry, so the tray needs no header of the windows it reaches. The transfer list and
 * the chat share one helper that reuses an open main window or runs a new one, while the sender
 * view is built and handed to the caller, who owns it.
 */
#include "TrayWindowRoutes.h"

#include "BaseDialog.h"
#include "WindowRegistry.h"

#include <QDebug>
#include <QVariantMap>
#include <QWidget>

namespace TrayWindowRoutes {

const char *const kMainWindow = "CircleDiskDialog";
const char *const kSenderView = "SomeoneShareDialog";

namespace {

QString mainWindowKind()
{
    return QString::fromLatin1(kMainWindow);
}

// An open main window is brought forward and given the arguments; otherwise a new one is
// built with them and run until it closes.
bool showMainWindow(const QVariantMap &whenOpen, const QVariantMap &whenNew)
{
    if (BaseDialog::activateDialog(mainWindowKind()))
        return WindowRegistry::applyToOpen(mainWindowKind(), whenOpen);
    return WindowRegistry::run(mainWindowKind(), whenNew);
}

} // namespace

bool openTransferList(int listIndex)
{
    const QVariantMap arguments{{QStringLiteral("hideShadowTips"), true},
                                {QStringLiteral("page"), QStringLiteral("cloudDisk")},
                                {QStringLiteral("upDownListIndex"), listIndex}};
    return showMainWindow(arguments, arguments);
}

bool openChat(const QString &sessionId)
{
    QVariantMap arguments{{QStringLiteral("page"), QStringLiteral("chat")},
                          {QStringLiteral("openDiscussion"), sessionId}};
    // The copy keeps "sessionList" out of the arguments for a new window; only a window that is
    // already open is told to show the recent sessions.
    QVariantMap whenOpen = arguments;
    whenOpen.insert(QStringLiteral("sessionList"), true);
    return showMainWindow(whenOpen, arguments);
}

void reloadRecentSessionsIfOpen()
{
    // Looks the window up instead of activating it, so a refresh does not bring it in front of
    // what the user is doing.
    if (BaseDialog::findDialog(mainWindowKind()))
        WindowRegistry::applyToOpen(mainWindowKind(), {{QStringLiteral("reloadRecentSessions"), true}});
}

std::unique_ptr<QWidget> createSenderView(const QString &name, const QString &sharerId)
{
    return WindowRegistry::create(QString::fromLatin1(kSenderView),
                                  {{QStringLiteral("name"), name}, {QStringLiteral("sharerId"), sharerId}});
}

void markSenderMessagesRead(QWidget *senderView)
{
    // The slot is called by name, so a view without an invokable markMessagesRead() shows up only
    // at run time, when invokeMethod returns false. A null view is skipped without a warning.
    if (senderView && !QMetaObject::invokeMethod(senderView, "markMessagesRead"))
        qWarning() << "the sender view" << senderView->metaObject()->className() << "cannot mark messages read";
}

} // namespace TrayWindowRoutes
