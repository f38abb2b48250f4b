#pragma once

// How the process's memory goes back to the system.
class ProcessMemory
{
public:
    // Once, as the program starts, before any thread of its own: large buffers (transfer
    // blocks, reply bodies, connection buffers) are then mapped apart and given back whole
    // when freed. By default the allocator raises that bound to the largest buffer freed so
    // far, after which such buffers come from the heap and stay there as free memory that a
    // program running for days keeps.
    static void keepLargeBuffersApart();
    // Hands memory that the process has freed back to the system, as after a burst of
    // transfers that failed.
    static void releaseFreeMemory();
};
