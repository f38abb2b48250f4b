#include "DiscussionPictures.h"

#include <QtGlobal>

void gAppInitDiscussionPictures()
{
    // The pictures are compiled into this static library; naming the initialiser keeps the
    // linker from dropping them.
    static const bool done = [] {
        Q_INIT_RESOURCE(discussion);
        return true;
    }();
    Q_UNUSED(done)
}
