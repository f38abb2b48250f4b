#pragma once

#include "CacheService.h"
#include "DirWatcher.h"
#include "SessionObjectFactories.h"
#include "SyncFolderFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// The login's hub on the fixture's sync folder, made as the session makes it (through the
// factory the explorer library registers) and handed to the fixture's session, once it runs:
// cacheReady() emitted once and the folder watcher watching the tree. Null when any of that did
// not happen in time; the fixture's session then holds no hub.
inline std::shared_ptr<CacheService> gTestStartLoginHub(SyncFolderFixture &sync, int timeoutMs)
{
    auto hub = std::dynamic_pointer_cast<CacheService>(SessionObjectFactories::createCacheService(sync.syncDir()));
    if (!hub)
        return nullptr;
    sync.session().setCacheService(hub.get());
    QSignalSpy ready(hub.get(), &LocalServicesHub::cacheReady);
    const bool running = QTest::qWaitFor([&] { return hub->isRunning(); }, timeoutMs) && ready.count() == 1
        // The watcher has a context on its thread once it watches the tree.
        && QTest::qWaitFor([&] { return hub->folderWatcher() && hub->folderWatcher()->threadContext(); }, timeoutMs);
    if (running)
        return hub;
    sync.session().setCacheService(nullptr);
    return nullptr;
}
