#include "ProcessMemory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void ProcessMemory::releaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
