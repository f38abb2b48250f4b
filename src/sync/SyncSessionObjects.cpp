#include "SyncSessionObjects.h"

#include "FileSyncerQueue.h"
#include "SessionObjectFactories.h"
#include "SessionIgnoreList.h"
#include "SessionServices.h"
#include "SyncEngine.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>

namespace {

// The local services hub makes the unsynced-items table afresh when it starts; until the hub
// exists the login's engine does, or every run's bookkeeping of unsynced items fails. A
// database that is not there is left alone: opening it would make the sync folder anew.
void prepareUnsyncedItemsTable(const QString &syncDirPath)
{
    const QString path = gAppUserDatabasePathOf(syncDirPath);
    if (!QFileInfo(path).isFile()) {
        qWarning() << "no user database to prepare the unsynced items in:" << path;
        return;
    }
    UserDatabase database(path);
    if (!database.initializeTempUnyncedTable())
        qWarning() << "the unsynced items table could not be made in" << path;
}

} // namespace

void gAppRegisterSyncSessionObjects()
{
    SessionObjectFactories::setSyncEngineFactory([](const QString &syncDirPath) {
        auto engine = std::make_shared<SyncEngine>(syncDirPath);
        // Until the local services hub keeps the login's ignore list and unsynced-items table,
        // the engine does; without the list the remote change applier would take the local
        // services for gone and apply no remote deletion, rename or move.
        if (!LocalChangeIgnoreList::installed()) {
            new SessionIgnoreList(engine.get());
            prepareUnsyncedItemsTable(syncDirPath);
        }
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
