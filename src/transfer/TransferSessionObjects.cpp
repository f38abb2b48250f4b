#include "TransferSessionObjects.h"

#include "FileSyncerQueue.h"
#include "FileTransferTaskQueue.h"
#include "SessionObjectFactories.h"

void gAppRegisterTransferSessionObjects()
{
    // A login's queue starts its waiting tasks at once; neither has a parent: the session owns them.
    SessionObjectFactories::setTransferTaskQueueFactory(
        [](const QString &) { return std::make_shared<FileTransferTaskQueue>(true); });
    SessionObjectFactories::setFileSyncerQueueFactory([](const QString &) { return std::make_shared<FileSyncerQueue>(); });
}
