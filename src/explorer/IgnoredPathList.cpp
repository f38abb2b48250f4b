/*
 * Keeps the current run's paths twice, as a list for their order and a set for quick lookup,
 * changed together under one lock; ending the run moves only the set aside.
 */
#include "IgnoredPathList.h"

#include <QMutexLocker>

void IgnoredPathList::add(const QString &itemPath)
{
    QMutexLocker lock(&_mutex);
    if (_listed.contains(itemPath))
        return;
    _listed.insert(itemPath);
    _paths.append(itemPath);
}

bool IgnoredPathList::contains(const QString &itemPath) const
{
    QMutexLocker lock(&_mutex);
    return _listed.contains(itemPath) || _listedByEndedRun.contains(itemPath);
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

void IgnoredPathList::endRun()
{
    QMutexLocker lock(&_mutex);
    // United rather than assigned: a second run may end before the first one's paths are
    // forgotten, and both must stay listed.
    _listedByEndedRun.unite(_listed);
    _listed.clear();
    _paths.clear();
}

void IgnoredPathList::forgetEndedRun()
{
    QMutexLocker lock(&_mutex);
    _listedByEndedRun.clear();
}

void IgnoredPathList::clear()
{
    QMutexLocker lock(&_mutex);
    _paths.clear();
    _listed.clear();
    _listedByEndedRun.clear();
}
