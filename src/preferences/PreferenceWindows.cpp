#include "PreferenceWindows.h"

#include "PreferenceDialog.h"
#include "WindowRegistry.h"

#include <QPoint>

void gAppRegisterPreferenceWindows()
{
    WindowRegistry::registerKind(
        QStringLiteral("PreferenceDialog"),
        [](const QVariantMap &) -> QWidget * { return new PreferenceDialog(nullptr); },
        [](QWidget *window, const QVariantMap &arguments) {
            auto *dialog = qobject_cast<PreferenceDialog *>(window);
            if (!dialog)
                return;
            if (arguments.contains(QStringLiteral("position"))) {
                // The caller's place holds: the frame would centre a new dialog on its first show.
                dialog->setCenterOnShow(false);
                dialog->move(arguments.value(QStringLiteral("position")).toPoint());
            }
            // 0 or absent leaves the page as it is (an open dialog keeps what the user chose).
            switch (arguments.value(QStringLiteral("page")).toInt()) {
            case 1:
                dialog->showSyncSettings();
                break;
            case 2:
                dialog->showTransferSettings();
                break;
            default:
                break;
            }
        });
}
