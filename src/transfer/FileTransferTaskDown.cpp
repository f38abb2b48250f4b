/*
 * Gives a download a fresh task id, which newLoader then overwrites with the task's own.
 */
#include "FileTransferTaskDown.h"

#include "FileTransferTask.h"

FileTransferTaskDown::FileTransferTaskDown(bool computeChecksum)
    : FileTransferDown(computeChecksum)
    , _taskId(FileTransferTask::newTaskId())
{
}
