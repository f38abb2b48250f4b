#include "TransferViewsLook.h"

#include <QtGlobal>

void gAppInitTransferViewPictures()
{
    // The pictures are compiled into this static library; naming the initialiser keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(transferviews);
        return true;
    }();
    Q_UNUSED(done)
}
