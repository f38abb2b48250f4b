#include "MetaTypes.h"

#include "FSNode.h"
#include "FileSyncLog.h"
#include "FileTransferTask.h"
#include "RecentSessionRecord.h"

void gAppRegisterMetaTypes()
{
    // By name too: the relay's queueStateChanged(FSNode) is queued from the sync engine's worker.
    qRegisterMetaType<FSNode>("FSNode");
    qRegisterMetaType<FSNodeMap>("FSNodeMap");
    qRegisterMetaType<FSFileMap>("FSFileMap");
    qRegisterMetaType<FileTransferTask>("FileTransferTask");
    qRegisterMetaType<FileTransferTaskList>("FileTransferTaskList");
    qRegisterMetaType<FileSyncLog>("FileSyncLog");
    qRegisterMetaType<RecentSessionRecord>("RecentSessionRecord");
}
