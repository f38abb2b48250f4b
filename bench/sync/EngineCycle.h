#pragma once

#include <functional>

class DevServerProcess;
class SyncRunDriver;

// A sync engine's cycles as the sync benchmarks wait for them: in a real event loop
// (EventLoopWait), woken by the engine's progress reports.
namespace EngineCycle {

// True once the engine has reported a cycle's end (finished, paused or failed) after report
// number from. from moves on past the reports looked at (to the end found, if any), so the
// next look starts there.
bool endedSince(const SyncRunDriver &driver, int &from);
// One whole cycle as SyncRunDriver::syncOnce() makes it (after the one running, if any).
// True when it finished.
bool syncOnce(SyncRunDriver &driver, int timeoutMs);

// Runs a case against a devserver started for it, with this process's settings, crypto and
// shared request queue set up around it; false when the server did not start or the case failed.
bool withDevServer(const std::function<bool(DevServerProcess &)> &runCase);

} // namespace EngineCycle
