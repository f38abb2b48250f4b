#include "MainWindowLook.h"

#include "FrameLook.h"

#include <QtGlobal>

void gAppInitMainWindowPictures()
{
    // Naming the initialiser keeps the linker from dropping the pictures of this static library.
    static const bool done = [] {
        // The address row's back and refresh pictures are the frame's (the share pages use them too).
        gAppInitFrameResources();
        Q_INIT_RESOURCE(mainwindow);
        return true;
    }();
    Q_UNUSED(done)
}
