#include "ThreadName.h"

#include <cstring>

#include <pthread.h>

void ThreadName::setCurrent(const char *name)
{
    // The kernel refuses a name of 16 bytes or more (with the terminator) instead of cutting it.
    char kept[16] = {};
    std::strncpy(kept, name, sizeof kept - 1);
    pthread_setname_np(pthread_self(), kept);
}
