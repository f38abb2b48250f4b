#include "ApplicationLook.h"

#include "FrameLook.h"
#include "ShellHelpers.h"

#include <QApplication>

void gAppApplyApplicationLook(QApplication &application)
{
    gAppInstallFonts();
    gAppUseBreezeIconsWhereNoThemeIsSet();
    // A missing style sheet is not worth a word: the windows still work without it.
    const QString styleSheet = gAppBaseStyleSheet();
    if (!styleSheet.isEmpty())
        application.setStyleSheet(styleSheet);
}
