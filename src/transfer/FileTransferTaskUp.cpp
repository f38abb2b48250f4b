#include "FileTransferTaskUp.h"

#include "FileTransferTask.h"

FileTransferTaskUp::FileTransferTaskUp()
    : _taskId(FileTransferTask::newTaskId())
{
}

QString FileTransferTaskUp::key() const
{
    return _taskId.isEmpty() ? FileTransferTask::newTaskId() : _taskId;
}
