/*
 * Teaches the window registry to build a "LoginDialog" from named arguments and to hand it a
 * version offer, so callers need only the kind's name and a map.
 */
#include "LoginWindows.h"

#include "LoginDialog.h"
#include "WindowRegistry.h"

void gAppRegisterLoginWindows()
{
    WindowRegistry::registerKind(
        QStringLiteral("LoginDialog"),
        [](const QVariantMap &arguments) -> QWidget * {
            // A company switch is tested first, so "versionOnly" has no effect beside it. A
            // missing flag reads as false, because an invalid QVariant converts to false.
            if (arguments.value(QStringLiteral("companySwitch")).toBool()) {
                // The signed-in account's companies, to sign in with another one.
                auto *dialog = new LoginDialog(true, false, false);
                dialog->prepareCompanySwitch();
                return dialog;
            }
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
