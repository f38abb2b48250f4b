/*
 * Hands the window registry two callbacks for the dialog: one builds it without a parent, the
 * other applies the arguments to a window.
 */
#include "TransferViewWindows.h"

#include "FileTransferDialogV2.h"
#include "WindowRegistry.h"

void gAppRegisterTransferViewWindows()
{
    WindowRegistry::registerKind(
        QStringLiteral("FileTransferDialogV2"),
        [](const QVariantMap &) -> QWidget * { return new FileTransferDialogV2(nullptr); },
        [](QWidget *window, const QVariantMap &arguments) {
            // Without a "tab" argument the dialog's current tab is left alone.
            if (arguments.contains(QStringLiteral("tab")))
                static_cast<FileTransferDialogV2 *>(window)->setCurrentTab(arguments.value(QStringLiteral("tab")).toInt());
        });
}
