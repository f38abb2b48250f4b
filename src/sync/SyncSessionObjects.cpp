#include "SyncSessionObjects.h"

#include "FileSyncerQueue.h"
#include "SessionObjectFactories.h"
#include "SessionIgnoreList.h"
#include "SessionServices.h"
#include "SyncEngine.h"

#include <QDebug>
#include <QMetaObject>

void gAppRegisterSyncSessionObjects()
{
    SessionObjectFactories::setSyncEngineFactory([](const QString &syncDirPath) {
        auto engine = std::make_shared<SyncEngine>(syncDirPath);
        // Until the local services hub keeps the login's ignore list, the engine does; without
        // one the remote change applier would take the local services for gone and apply no
        // remote deletion, rename or move.
        if (!LocalChangeIgnoreList::installed())
            new SessionIgnoreList(engine.get());
        // Until the local services hub makes and wires the engine, the login's sync progress
        // relay follows it from here, and the first sync starts once the login is complete.
        SessionServices *session = SessionServices::installed();
        if (FileSyncerQueue *relay = session ? session->fileSyncerQueue() : nullptr) {
            QObject::connect(engine.get(), &SyncEngine::startSearch, relay, &FileSyncerQueue::startSearchSlot);
            QObject::connect(engine.get(), &SyncEngine::syncFinished, relay, &FileSyncerQueue::syncFinshedSlot);
        } else {
            qInfo() << "no sync progress relay: the sync views do not follow the engine";
        }
        QMetaObject::invokeMethod(engine.get(), &SyncEngine::triggerTimeout, Qt::QueuedConnection);
        return engine;
    });
}
