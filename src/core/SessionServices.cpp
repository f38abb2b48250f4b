/*
 * Publishes the session object through one process-wide atomic pointer, which does not own it.
 */
#include "SessionServices.h"

#include <atomic>

namespace {
std::atomic<SessionServices *> &slot()
{
    static std::atomic<SessionServices *> services{nullptr};
    return services;
}
} // namespace

void SessionServices::install(SessionServices *services)
{
    slot().store(services);
}

void SessionServices::uninstall(SessionServices *services)
{
    // Clears the slot only while it still holds this object, so a late uninstall leaves a
    // successor in place.
    SessionServices *expected = services;
    slot().compare_exchange_strong(expected, nullptr);
}

SessionServices *SessionServices::installed()
{
    return slot().load();
}
