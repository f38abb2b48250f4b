#pragma once

// What the admin endpoints may do to the HTTP listener itself.
class DevServerControl
{
public:
    virtual ~DevServerControl() = default;
    // Stops accepting connections shortly after the current reply went out, and listens
    // again after the given number of seconds.
    virtual void takeDown(int seconds) = 0;
};
