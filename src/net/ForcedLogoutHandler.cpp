#include "ForcedLogoutHandler.h"

namespace {
// Installed and read on the GUI thread only.
ForcedLogoutHandler *&slot()
{
    static ForcedLogoutHandler *handler = nullptr;
    return handler;
}
} // namespace

void ForcedLogoutHandler::install(ForcedLogoutHandler *handler)
{
    slot() = handler;
}

void ForcedLogoutHandler::uninstall(ForcedLogoutHandler *handler)
{
    if (slot() == handler)
        slot() = nullptr;
}

ForcedLogoutHandler *ForcedLogoutHandler::installed()
{
    return slot();
}
