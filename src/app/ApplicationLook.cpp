#include "ApplicationLook.h"

#include "FrameLook.h"

#include <QApplication>

void gAppApplyApplicationLook(QApplication &application)
{
    gAppInstallFonts();
    // A missing style sheet is not worth a word: the windows still work without it.
    const QString styleSheet = gAppBaseStyleSheet();
    if (!styleSheet.isEmpty())
        application.setStyleSheet(styleSheet);
}
