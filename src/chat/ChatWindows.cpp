#include "ChatWindows.h"

#include "ScreenShotWidget.h"
#include "ViewChatFileDialog.h"
#include "WindowRegistry.h"

void gAppRegisterChatWindows(std::function<QPixmap()> grabScreen)
{
    if (!grabScreen)
        grabScreen = &ScreenShotWidget::grabPrimaryScreen;
    // The screen is frozen as the tool is built; where it cannot be grabbed no tool opens.
    WindowRegistry::registerKind(QStringLiteral("ScreenShotWidget"), [grabScreen](const QVariantMap &) -> QWidget * {
        const QPixmap screen = grabScreen();
        return screen.isNull() ? nullptr : new ScreenShotWidget(screen);
    });
    // The browser of a folder attachment; its preview button runs it (ChatFolderBrowser).
    WindowRegistry::registerKind(QStringLiteral("ViewChatFileDialog"), [](const QVariantMap &arguments) -> QWidget * {
        return new ViewChatFileDialog(arguments.value(QStringLiteral("info")).toStringList(),
                                      arguments.value(QStringLiteral("attachment")).toMap());
    });
}
