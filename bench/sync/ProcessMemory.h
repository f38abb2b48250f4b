#pragma once

#include <QtGlobal>

// The resident size of this process as the kernel counts it, for the sync benchmarks.
namespace ProcessMemory {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
qint64 statusKilobytes(const char *field);
// Resets the peak resident size (VmHWM) to the current one, so that the next reading is the
// peak of what ran in between.
void resetPeak();
// Gives the heap's free pages back to the system (as the client does for its working set),
// so that two phases measured one after the other start from the same kind of heap: a
// phase that starts on pages an earlier one freed would grow less than it uses.
void releaseFreedHeap();
// Bytes the heap hands out at the moment (all arenas); -1 where that cannot be read.
qint64 heapInUseBytes();

} // namespace ProcessMemory
