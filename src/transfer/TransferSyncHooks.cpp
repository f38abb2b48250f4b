/*
 * Holds the one installed hooks pointer, not owned, in an atomic that threads may read without a
 * lock.
 */
#include "TransferSyncHooks.h"

#include <atomic>

namespace {
std::atomic<TransferSyncHooks *> &slot()
{
    static std::atomic<TransferSyncHooks *> hooks{nullptr};
    return hooks;
}
} // namespace

void TransferSyncHooks::install(TransferSyncHooks *hooks)
{
    slot().store(hooks);
}

void TransferSyncHooks::uninstall(TransferSyncHooks *hooks)
{
    // Cleared only while it still holds these hooks, so later installed ones stay.
    TransferSyncHooks *expected = hooks;
    slot().compare_exchange_strong(expected, nullptr);
}

TransferSyncHooks *TransferSyncHooks::installed()
{
    return slot().load();
}
