/*
 * Holds a process-wide atomic pointer to the installed list, without owning it.
 */
#include "LocalChangeIgnoreList.h"

#include <atomic>

namespace {
std::atomic<LocalChangeIgnoreList *> &slot()
{
    static std::atomic<LocalChangeIgnoreList *> list{nullptr};
    return list;
}
} // namespace

void LocalChangeIgnoreList::install(LocalChangeIgnoreList *list)
{
    slot().store(list);
}

void LocalChangeIgnoreList::uninstall(LocalChangeIgnoreList *list)
{
    LocalChangeIgnoreList *expected = list;
    // Clears the slot only while it still holds list, so one installed since stays.
    slot().compare_exchange_strong(expected, nullptr);
}

LocalChangeIgnoreList *LocalChangeIgnoreList::installed()
{
    return slot().load();
}

