/*
 * Gives each new node a fresh task id and the current second as its speed_time.
 */
#include "FSNode.h"

#include "FileTransferTask.h"

#include <QDateTime>

FSNode::FSNode()
    : id(FileTransferTask::newTaskId())
    , speed_time(static_cast<quint32>(QDateTime::currentSecsSinceEpoch()))
{
}

FSNode::FSNode(const QString &itemPath, bool isDir)
    : FSNode()
{
    item_path = itemPath;
    is_dir = isDir;
}
