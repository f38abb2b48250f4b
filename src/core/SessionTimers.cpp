#include "SessionTimers.h"

#include <atomic>

namespace {

constexpr int kDefaults[SessionTimers::TimerCount] = {300000, 10, 1000, 3000, 1800000, 5000};

std::atomic<int> &slot(SessionTimers::Timer timer)
{
    static std::atomic<int> values[SessionTimers::TimerCount] = {{kDefaults[0]}, {kDefaults[1]}, {kDefaults[2]},
                                                                 {kDefaults[3]}, {kDefaults[4]}, {kDefaults[5]}};
    return values[timer];
}

} // namespace

int SessionTimers::interval(Timer timer)
{
    return slot(timer).load();
}

void SessionTimers::setInterval(Timer timer, int milliseconds)
{
    slot(timer).store(milliseconds < 0 ? 0 : milliseconds);
}

void SessionTimers::reset()
{
    for (int i = 0; i < TimerCount; ++i)
        slot(Timer(i)).store(kDefaults[i]);
}
