#include "IgnoredPathList.h"

#include <QMutexLocker>

void IgnoredPathList::add(const QString &itemPath)
{
    QMutexLocker lock(&_mutex);
    if (!_paths.contains(itemPath, Qt::CaseSensitive))
        _paths.append(itemPath);
}

bool IgnoredPathList::contains(const QString &itemPath) const
{
    QMutexLocker lock(&_mutex);
    return _paths.contains(itemPath, Qt::CaseSensitive);
}

bool IgnoredPathList::isEmpty() const
{
    QMutexLocker lock(&_mutex);
    return _paths.isEmpty();
}

QStringList IgnoredPathList::paths() const
{
    QMutexLocker lock(&_mutex);
    return _paths;
}

void IgnoredPathList::clear()
{
    QMutexLocker lock(&_mutex);
    _paths.clear();
}
