#include "SessionIgnoreList.h"

#include <QMutexLocker>

SessionIgnoreList::SessionIgnoreList(QObject *parent)
    : QObject(parent)
{
    install(this);
}

SessionIgnoreList::~SessionIgnoreList()
{
    uninstall(this);
}

void SessionIgnoreList::addIgnoredPath(const QString &itemPath)
{
    QMutexLocker lock(&_mutex);
    _paths.insert(itemPath);
}

bool SessionIgnoreList::takeIgnoredPath(const QString &itemPath)
{
    QMutexLocker lock(&_mutex);
    return _paths.remove(itemPath);
}
