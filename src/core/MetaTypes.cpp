#include "MetaTypes.h"

#include "FSNode.h"
#include "FileSyncLog.h"
#include "FileTransferTask.h"
#include "RecentSessionRecord.h"

void gAppRegisterMetaTypes()
{
    qRegisterMetaType<FSNodeMap>("FSNodeMap");
    qRegisterMetaType<FSFileMap>("FSFileMap");
    qRegisterMetaType<FileTransferTask>("FileTransferTask");
    qRegisterMetaType<FileTransferTaskList>("FileTransferTaskList");
    qRegisterMetaType<FileSyncLog>("FileSyncLog");
    qRegisterMetaType<RecentSessionRecord>("RecentSessionRecord");
}
