#include "DiskLook.h"

#include <QtGlobal>

void gAppInitDiskPictures()
{
    // The pictures are compiled into this static library; naming the initialisers keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(diskversions);
        Q_INIT_RESOURCE(diskpreview);
        Q_INIT_RESOURCE(diskfeed);
        return true;
    }();
    Q_UNUSED(done)
}
