#include "MainWindowLook.h"

#include <QtGlobal>

void gAppInitMainWindowPictures()
{
    // Naming the initialiser keeps the linker from dropping the pictures of this static library.
    static const bool done = [] {
        Q_INIT_RESOURCE(mainwindow);
        return true;
    }();
    Q_UNUSED(done)
}
