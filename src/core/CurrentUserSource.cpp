/*
 * Keeps one process-wide atomic pointer that is swapped and read without a lock; nothing here owns
 * or deletes the source.
 */
#include "CurrentUserSource.h"

#include <atomic>

namespace {
std::atomic<CurrentUserSource *> &slot()
{
    static std::atomic<CurrentUserSource *> source{nullptr};
    return source;
}
} // namespace

void CurrentUserSource::install(CurrentUserSource *source)
{
    slot().store(source);
}

void CurrentUserSource::uninstall(CurrentUserSource *source)
{
    CurrentUserSource *expected = source;
    // Clears nothing when another source has been installed since.
    slot().compare_exchange_strong(expected, nullptr);
}

CurrentUserSource *CurrentUserSource::installed()
{
    return slot().load();
}
