#include "ShareWindows.h"

#include "CreateOutChainDialog.h"
#include "DynamicItem.h"
#include "SelectedItem.h"
#include "SendToCircleDiskDialog.h"
#include "ShareToDialog.h"
#include "SomeoneShareDialog.h"
#include "WindowRegistry.h"

#include <QVariantMap>

namespace {

// The file manager sends "rids" and "paths" (one server id per item path); the main window
// sends its selection as "items" with "mode", whose presence picks that form.
void registerShareToDialog()
{
    qRegisterMetaType<QList<tag_SELECTEDITEM>>("QList<tag_SELECTEDITEM>");
    WindowRegistry::registerKind(QStringLiteral("ShareToDialog"), [](const QVariantMap &arguments) -> QWidget * {
        if (arguments.contains(QStringLiteral("items"))) {
            return new ShareToDialog(arguments.value(QStringLiteral("items")).value<QList<tag_SELECTEDITEM>>(),
                                     arguments.value(QStringLiteral("mode"), 1).toInt(), nullptr);
        }
        return new ShareToDialog(arguments.value(QStringLiteral("rids")).toStringList(),
                                 arguments.value(QStringLiteral("paths")).toStringList(), nullptr);
    });
}

// The file manager and the main window both send the link title and the chosen items' ids.
void registerCreateOutChainDialog()
{
    WindowRegistry::registerKind(QStringLiteral("CreateOutChainDialog"), [](const QVariantMap &arguments) -> QWidget * {
        return new CreateOutChainDialog(arguments.value(QStringLiteral("title")).toString(),
                                        arguments.value(QStringLiteral("fileRids")).toStringList(),
                                        arguments.value(QStringLiteral("folderRids")).toStringList(), nullptr);
    });
}

// The feed's records travel in queued signals and variants between the share pages and the main window.
void registerSharePageTypes()
{
    qRegisterMetaType<tag_DYNAMIC>("tag_DYNAMIC");
}

// The tray sends the sharer's "name" and "sharerId"; it keeps one object per sharer, never shown.
void registerSomeoneShareDialog()
{
    WindowRegistry::registerKind(QStringLiteral("SomeoneShareDialog"), [](const QVariantMap &arguments) -> QWidget * {
        return new SomeoneShareDialog(arguments.value(QStringLiteral("name")).toString(),
                                      arguments.value(QStringLiteral("sharerId")).toString(), nullptr);
    });
}

// The file manager's "send" command and its side panel send "rids" and "paths" (one server id
// per item path, same order).
void registerSendToCircleDiskDialog()
{
    WindowRegistry::registerKind(QStringLiteral("SendToCircleDiskDialog"), [](const QVariantMap &arguments) -> QWidget * {
        return new SendToCircleDiskDialog(arguments.value(QStringLiteral("rids")).toStringList(),
                                          arguments.value(QStringLiteral("paths")).toStringList(), nullptr);
    });
}

} // namespace

void gAppInitShareResources()
{
    // Naming the initialiser keeps the linker from dropping the pictures.
    static const bool done = [] {
        Q_INIT_RESOURCE(share);
        Q_INIT_RESOURCE(outchain);
        Q_INIT_RESOURCE(sharepages);
        return true;
    }();
    Q_UNUSED(done)
}

void gAppRegisterShareWindows()
{
    gAppInitShareResources();
    registerShareToDialog();
    registerCreateOutChainDialog();
    registerSharePageTypes();
    registerSomeoneShareDialog();
    registerSendToCircleDiskDialog();
}
