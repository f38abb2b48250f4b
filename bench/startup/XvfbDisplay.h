#pragma once

#include <string>
#include <sys/types.h>

// A private X server for one benchmark run: Xvfb on the first free display number, started
// with the benchmark and killed with it (also when the benchmark itself is killed).
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // ":N", or empty when no server could be started.
    const std::string &name() const { return _name; }

private:
    pid_t _pid = -1;
    std::string _name;
};
