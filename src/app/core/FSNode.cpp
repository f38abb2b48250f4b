/*
 * Gives a newly constructed node a fresh task id as its id.
 */
#include "FSNode.h"

#include "FileTransferTask.h"

FSNode::FSNode()
    : id(FileTransferTask::newTaskId())
{
}
