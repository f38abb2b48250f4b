/*
 * A mutex-guarded folder path: each call copies the string while holding the lock.
 */
#include "CommandSyncFolder.h"

#include <QMutexLocker>

void CommandSyncFolder::set(const QString &syncDir)
{
    const QMutexLocker lock(&_mutex);
    _syncDir = syncDir;
}

QString CommandSyncFolder::get() const
{
    const QMutexLocker lock(&_mutex);
    return _syncDir;
}
