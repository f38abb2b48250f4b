#include "ChatWindows.h"

#include "ScreenShotWidget.h"
#include "WindowRegistry.h"

void gAppRegisterChatWindows()
{
    // The screen is frozen as the tool is built; where it cannot be grabbed no tool opens.
    WindowRegistry::registerKind(QStringLiteral("ScreenShotWidget"), [](const QVariantMap &) -> QWidget * {
        const QPixmap screen = ScreenShotWidget::grabPrimaryScreen();
        return screen.isNull() ? nullptr : new ScreenShotWidget(screen);
    });
}
