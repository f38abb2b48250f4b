#include "EngineCycle.h"

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "EventLoopWait.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "SyncRunDriver.h"

#include <cstdio>

namespace EngineCycle {

// A run of thousands of reports is not searched again at every wake.
bool endedSince(const SyncRunDriver &driver, int &from)
{
    const QList<SyncRunDriver::Report> &reports = driver.reports();
    for (; from < reports.size(); ++from) {
        const SyncEngine::State state = reports.at(from).state;
        if (state == SyncEngine::Finished || state == SyncEngine::Paused || state == SyncEngine::Failed)
            return true;
    }
    return false;
}

bool syncOnce(SyncRunDriver &driver, int timeoutMs)
{
    SyncEngine &engine = driver.engine();
    driver.activate();
    EventLoopWait wait;
    wait.wakeOn(&engine, &SyncEngine::syncProgressChanged);
    if (engine.state() == SyncEngine::Analysing || engine.state() == SyncEngine::Syncing) {
        int running = driver.reports().size();
        if (!wait.until([&driver, &running] { return endedSince(driver, running); }, timeoutMs))
            return false;
    }
    int from = driver.reports().size();
    // No folder watcher records changes here: every cycle walks the whole folder.
    engine.setFilterChanged(true);
    engine.triggerTimeout();
    return wait.until([&driver, &from] { return endedSince(driver, from); }, timeoutMs)
        && engine.state() == SyncEngine::Finished;
}

bool withDevServer(const std::function<bool(DevServerProcess &)> &runCase)
{
    NetTestEnvironment environment;
    CryptoInitializer crypto;
    DevServerProcess server;
    // The server stands in for another machine: its disk writes are not the client's to wait for.
    server.keepDataInMemory();
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "devserver: %s\n", qPrintable(error));
        return false;
    }
    gAppSetServerHost(server.host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    const bool ok = runCase(server);
    HTTPRequestQueue::setSharedInstance(nullptr);
    server.stop();
    return ok;
}

} // namespace EngineCycle
