#pragma once

// Hands memory that the process has freed back to the system, as after a burst of
// transfers that failed.
class ProcessMemory
{
public:
    static void releaseFreeMemory();
};
