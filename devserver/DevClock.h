#pragma once

#include <QDateTime>

#include <mutex>

// The server's idea of "now" for checking request dates. Tests may pin it to a fixed time,
// so that requests signed with a known date (the known-answer vectors) are fresh.
class DevClock
{
public:
    QDateTime now() const;
    // A valid time pins the clock; an invalid one returns it to the system clock.
    void pin(const QDateTime &when);
    bool isPinned() const;

private:
    mutable std::mutex _mutex;
    QDateTime _pinned;
};
