#include "RemoteMetadataHandler.h"

RemoteMetadataHandler::RemoteMetadataHandler(const QVariantMap &syncInfo, SyncEngine *engine, QObject *parent)
    : QThread(parent)
    , _syncInfo(syncInfo)
    , _engine(engine)
{
}

RemoteMetadataHandler::~RemoteMetadataHandler() = default;

void RemoteMetadataHandler::quit()
{
    QThread::quit();
    _stopRequested.store(true);
}

void RemoteMetadataHandler::run()
{
    QStringList folderIds;
    if (handleRemoteMetadata(_syncInfo, folderIds))
        emit remoteMetadataHandled(folderIds);
}

bool RemoteMetadataHandler::handleRemoteMetadata(const QVariantMap &, QStringList &)
{
    return true;
}

bool RemoteMetadataHandler::handleRemoteMetadata2(const QList<RemoteChange> &, QStringList &)
{
    return true;
}

QString RemoteMetadataHandler::walkedPathByRid(const QString &, int) const
{
    return QString();
}

bool RemoteMetadataHandler::isLocallyModified(const QString &) const
{
    return false;
}
