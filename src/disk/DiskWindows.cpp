#include "DiskWindows.h"

#include "CircleDiskActionFlowDialog.h"
#include "FileRevisionDialog.h"
#include "WindowRegistry.h"

#include <QVariantMap>

namespace {

// "rid" the file, "kind" 1 from the cloud-disk page (0 elsewhere), "circleId" the circle
// whose disk holds the file ("-1", the default, is the own disk).
void registerFileRevisionDialog()
{
    WindowRegistry::registerKind(QStringLiteral("FileRevisionDialog"), [](const QVariantMap &arguments) -> QWidget * {
        auto *dialog = new FileRevisionDialog(arguments.value(QStringLiteral("rid")).toString(),
                                              arguments.value(QStringLiteral("kind")).toInt(), nullptr);
        dialog->setCircleId(arguments.value(QStringLiteral("circleId"), QStringLiteral("-1")).toString());
        return dialog;
    });
}

// The activity feed of the user's circles; it takes no arguments.
void registerActionFlowDialog()
{
    WindowRegistry::registerKind(QStringLiteral("CircleDiskActionFlowDialog"),
                                 [](const QVariantMap &) -> QWidget * { return new CircleDiskActionFlowDialog; });
}

} // namespace

void gAppRegisterDiskWindows()
{
    registerFileRevisionDialog();
    registerActionFlowDialog();
}
