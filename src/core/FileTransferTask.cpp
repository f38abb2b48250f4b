#include "FileTransferTask.h"

#include <QDateTime>
#include <QUuid>

FileTransferTask::FileTransferTask()
    : id(newTaskId())
{
}

QString FileTransferTask::newTaskId()
{
    return QStringLiteral("%1#%2").arg(QDateTime::currentSecsSinceEpoch()).arg(QUuid::createUuid().toString());
}
