#pragma once

#include <QString>

class DesktopLauncher;
class QWidget;

// The one way a window opens a local file or folder with the desktop's programs. A file that
// could run commands (a program, a script, a desktop entry) is opened only after the user
// agreed; its permissions are never changed, so a file without the executable bit stays
// without it. Where nothing could open the path (no file manager, no opener installed), the
// user is told: a box names the path and has a button that copies it, to be opened by hand.
class DesktopOpener
{
public:
    // Starts opening the path. The box, when one is needed, comes once the launch has ended
    // (owned by the window when it is still open); the returned launcher reports that end.
    // Null when the user declined to open a runnable file: nothing was started.
    static DesktopLauncher *open(const QString &path, QWidget *owner = nullptr);

    // Lets the user choose the program (OpenWithChooser) and starts it with the path. Null
    // when the user declined a runnable file or cancelled the choice.
    static DesktopLauncher *openWith(const QString &path, QWidget *owner = nullptr);

    // Opens the path; where the desktop has no program for it, offers the choice of one
    // instead of the box (asking once about a runnable file).
    static void openOrChoose(const QString &path, QWidget *owner = nullptr);

    // Shows the path selected in the file manager, or else opens the folder that holds it.
    // Nothing runs, so nothing is asked; where neither worked, the box names that folder.
    static DesktopLauncher *reveal(const QString &path, QWidget *owner = nullptr);
};
