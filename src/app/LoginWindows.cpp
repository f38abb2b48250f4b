#include "LoginWindows.h"

#include "LoginDialog.h"
#include "WindowRegistry.h"

void gAppRegisterLoginWindows()
{
    WindowRegistry::registerKind(
        QStringLiteral("LoginDialog"),
        [](const QVariantMap &arguments) -> QWidget * {
            return new LoginDialog(false, false, arguments.value(QStringLiteral("versionOnly")).toBool());
        },
        [](QWidget *window, const QVariantMap &arguments) {
            if (!arguments.contains(QStringLiteral("info")))
                return;
            static_cast<LoginDialog *>(window)->showNewVersion(arguments.value(QStringLiteral("info")).toMap(),
                                                                arguments.value(QStringLiteral("newer")).toBool(),
                                                                arguments.value(QStringLiteral("manual")).toBool());
        });
}
