#include "ChatFilesPictures.h"

#include "ChatViewLook.h"
#include "ShareWindows.h"

#include <QtGlobal>

void gAppInitChatFilesPictures()
{
    // The pictures are compiled into this static library; naming the initialiser keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(chatfiles);
        gAppInitChatViewPictures();
        gAppInitShareResources();
        return true;
    }();
    Q_UNUSED(done)
}
