#include "ProcessMemory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The allocator's own starting bound: a transfer block, a curl buffer and a reply body are
// all above it, the per-file records of the engines far below.
const int kLargeBufferBytes = 128 * 1024;

} // namespace

void ProcessMemory::keepLargeBuffersApart()
{
#ifdef __GLIBC__
    // Setting the bound at all keeps the allocator from moving it.
    mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
#endif
}

void ProcessMemory::releaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
