/*
 * Keeps the timer intervals in atomics that start from a table of defaults, so they can be read
 * and changed from any thread.
 */
#include "SessionTimers.h"

#include <atomic>

namespace {

// Milliseconds in the order of the Timer enum: SyncRetryFirst is index 6, hence 10000. The
// assertion below checks the count, not the order.
constexpr int kDefaults[] = {300000, 10, 1000, 3000, 1800000, 5000, 10000, 300000, 100};
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == SessionTimers::TimerCount, "one default per timer");

struct Intervals
{
    Intervals()
    {
        for (int i = 0; i < SessionTimers::TimerCount; ++i)
            values[i].store(kDefaults[i]);
    }
    std::atomic<int> values[SessionTimers::TimerCount];
};

std::atomic<int> &slot(SessionTimers::Timer timer)
{
    static Intervals intervals;
    return intervals.values[timer];
}

} // namespace

int SessionTimers::interval(Timer timer)
{
    return slot(timer).load();
}

void SessionTimers::setInterval(Timer timer, int milliseconds)
{
    // A negative interval is stored as 0.
    slot(timer).store(milliseconds < 0 ? 0 : milliseconds);
}

void SessionTimers::reset()
{
    for (int i = 0; i < TimerCount; ++i)
        slot(Timer(i)).store(kDefaults[i]);
}
