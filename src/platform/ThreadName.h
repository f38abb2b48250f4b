#pragma once

// Names the calling thread as the system sees it (top -H, ps -L, perf, gdb), for the threads
// Qt does not make: a QThread takes its name from its objectName as it starts, a std::thread
// or a pool's thread has only the program's. The system keeps 15 bytes; a longer name is cut.
namespace ThreadName {
void setCurrent(const char *name);
}
