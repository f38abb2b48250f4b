#include "SyncEngine.h"

#include "DirWalker.h"
#include "SyncRestClient.h"
#include "WebFilterFormatTask.h"

#include <QTimer>

class SyncEngineTransferHooks
{
};

SyncEngine::SyncEngine(const QString &syncDirPath) : _syncDirPath(syncDirPath) {}
SyncEngine::~SyncEngine() = default;
void SyncEngine::setFilterChanged(bool) {}
void SyncEngine::setConflictsFound(bool found) { _conflictsFound.store(found); }
void SyncEngine::stopSyncing(bool) {}
void SyncEngine::watchFolder(DirWatcher *) {}
bool SyncEngine::isLocallyModified(const QString &) const { return false; }
QString SyncEngine::walkedPathByRid(const QString &, int) const { return QString(); }
void SyncEngine::triggerTimeout() {}
void SyncEngine::dirWalked(const FSNodeMap &, const FSFileMap &, const FSNodeMap &, const FSNodeMap &,
                           const FSNodeMap &) {}
void SyncEngine::restSyncingFileUp(int) {}
void SyncEngine::restSyncingFileDown(int) {}
void SyncEngine::restSyncingMetadata() {}
void SyncEngine::restSyncFinished(bool, const QString &) {}
void SyncEngine::requsetHttpFilterFormatTask() {}
void SyncEngine::webFilterFormatrequestDidFinishLoad() {}
void SyncEngine::webFilterFormatTriggerTimeout() {}
void SyncEngine::walkerFoundNoSyncFolder(const QString &) {}
void SyncEngine::fullWalkNeeded() {}
