#include "RemoteMetadataPass.h"

#include "FileSyncLog.h"
#include "ItemPath.h"
#include "LocalChangeIgnoreList.h"
#include "SessionServices.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDateTime>

namespace {
const QChar kSeparator = QLatin1Char('\\');
} // namespace

RemoteMetadataPass::RemoteMetadataPass()
    : _syncDir(gAppSessionSyncDir(__func__))
{
    if (SessionServices *services = SessionServices::installed())
        _syncDiskId = services->syncDiskId();
    if (!_syncDir.isEmpty())
        _database = std::make_unique<UserDatabase>(gAppUserDatabasePathOf(_syncDir));
}

RemoteMetadataPass::~RemoteMetadataPass() = default;

bool RemoteMetadataPass::isReady() const
{
    return _database && _database->isOpen();
}

QString RemoteMetadataPass::localPath(const QString &itemPath) const
{
    return gAppLocalPathFromItem(_syncDir, itemPath);
}

QString RemoteMetadataPass::itemPathOf(const QString &localPath) const
{
    return gAppItemPathFromLocal(_syncDir, localPath);
}

bool RemoteMetadataPass::hasLocalServices()
{
    return LocalChangeIgnoreList::installed() != nullptr;
}

void RemoteMetadataPass::ignore(const QString &itemPath)
{
    if (LocalChangeIgnoreList *list = LocalChangeIgnoreList::installed(); list && !itemPath.isEmpty())
        list->addIgnoredPath(itemPath);
}

void RemoteMetadataPass::writeLog(bool isDir, const QString &itemPath, int state, int flag, const QString &error)
{
    FileSyncLog log;
    log.is_dir = isDir;
    log.item_path = itemPath;
    log.state = state;
    log.flag = flag;
    log.error_desc = error;
    log.sync_timestamp = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    _database->insertFileSyncLog(log);
}

QString RemoteMetadataPass::rootPath()
{
    return QString(kSeparator);
}

QString RemoteMetadataPass::parentItemPath(const QString &itemPath)
{
    const int separator = itemPath.lastIndexOf(kSeparator);
    return separator <= 0 ? rootPath() : itemPath.left(separator);
}

QString RemoteMetadataPass::childItemPath(const QString &folderItemPath, const QString &name)
{
    return folderItemPath == rootPath() ? QString(kSeparator + name) : QString(folderItemPath + kSeparator + name);
}

QString RemoteMetadataPass::itemName(const QString &itemPath)
{
    return itemPath.mid(itemPath.lastIndexOf(kSeparator) + 1);
}
