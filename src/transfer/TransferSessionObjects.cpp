#include "TransferSessionObjects.h"

#include "FileSyncer.h"
#include "FileSyncerQueue.h"
#include "FileTransferTaskQueue.h"
#include "FolderTransfers.h"
#include "SessionObjectFactories.h"

void gAppRegisterTransferSessionObjects()
{
    // A login's queue starts its waiting tasks at once; neither has a parent: the session owns them.
    SessionObjectFactories::setTransferTaskQueueFactory(
        [](const QString &) { return std::make_shared<FileTransferTaskQueue>(true); });
    // Made before the login's sync engine: no sync transfer runs yet, so a download staging
    // file that no progress row names is abandoned.
    SessionObjectFactories::setFileSyncerQueueFactory([](const QString &syncDir) {
        FileSyncer::removeAbandonedStagingFiles(syncDir);
        return std::make_shared<FileSyncerQueue>();
    });
    SessionObjectFactories::setFolderTransfersFactory([](const QString &) { return std::make_shared<FolderTransfers>(); });
}
