/*
 * Returns the pinned or the system time, with one mutex guarding the pin across threads.
 */
#include "DevClock.h"

QDateTime DevClock::now() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A default-constructed QDateTime is invalid, so clocks start unpinned.
    return _pinned.isValid() ? _pinned : QDateTime::currentDateTime();
}

void DevClock::pin(const QDateTime &when)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _pinned = when;
}

bool DevClock::isPinned() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _pinned.isValid();
}
