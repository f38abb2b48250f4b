#pragma once

#include <QString>

class DesktopLauncher;
class QWidget;

// The one way a window opens a local file or folder with the desktop's programs. Where
// nothing could open it (no file manager, no opener installed), the user is told: a box names
// the path and has a button that copies it, to be opened by hand.
class DesktopOpener
{
public:
    // Starts opening the path. The box, when one is needed, comes once the launch has ended
    // (owned by the window when it is still open); the returned launcher reports that end.
    static DesktopLauncher *open(const QString &path, QWidget *owner = nullptr);
};
