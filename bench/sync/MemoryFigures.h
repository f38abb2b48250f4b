#pragma once

#include <QtGlobal>

// The resident size of this process as the kernel counts it, for the sync benchmarks.
namespace MemoryFigures {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
qint64 statusKilobytes(const char *field);
// Resets the peak resident size (VmHWM) to the current one, so that the next reading is the
// peak of what ran in between.
void resetPeak();
// Bytes the heap hands out at the moment (all arenas); -1 where that cannot be read.
qint64 heapInUseBytes();

} // namespace MemoryFigures
