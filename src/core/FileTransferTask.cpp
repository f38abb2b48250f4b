/*
 * Gives a new task its id and first speed sample time, leaving created at 0 for its creator to
 * set.
 */
#include "FileTransferTask.h"

#include <QDateTime>
#include <QUuid>

FileTransferTask::FileTransferTask()
    : id(newTaskId())
    , speedTime(static_cast<quint32>(QDateTime::currentSecsSinceEpoch()))
{
}

QString FileTransferTask::newTaskId()
{
    return QStringLiteral("%1#%2").arg(QDateTime::currentSecsSinceEpoch()).arg(QUuid::createUuid().toString());
}

void FileTransferTask::markEnded()
{
    setEndTime(quint32(QDateTime::currentSecsSinceEpoch()));
}
