/*
 * Routes the pass's row writes to its database and turns item paths into local ones. A write runs
 * at once, inside the held transaction if holdWrites() opened one, or joins a list while writes
 * are deferred. commitWrites() ends both, and the destructor calls it for whatever is left.
 * Without a sync folder no database is created, so isReady() has to be checked before database()
 * is used.
 */
#include "RemoteMetadataPass.h"

#include "DbTransaction.h"
#include "FileSyncLog.h"
#include "ItemPath.h"
#include "LocalChangeIgnoreList.h"
#include "SessionServices.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>

#include <utility>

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
    // The left-out folders are loaded even without an open database, so leftOutFolderOf() can be
    // asked either way.
    if (_database && _database->isOpen())
        _leftOut.load(*_database);
    else
        _leftOut.load();
}

RemoteMetadataPass::~RemoteMetadataPass()
{
    // What was applied is on disk already: its rows are kept, whatever ended the pass.
    commitWrites();
}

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

QString RemoteMetadataPass::leftOutFolderOf(const QString &folderItemPath) const
{
    return _leftOut.leftOutFolderOf(_syncDir, folderItemPath);
}

bool RemoteMetadataPass::hasLocalServices()
{
    return LocalChangeIgnoreList::installed() != nullptr;
}



// Reading clears the request, so one change on disk leads to one early commit.
bool RemoteMetadataPass::takeCommitDue()
{
    return std::exchange(_commitDue, false);
}

void RemoteMetadataPass::holdWrites()
{
    if (_heldWrites || _deferring || !isReady())
        return;
    _heldWrites = std::make_unique<DbTransaction>(QSqlDatabase::database(_database->connectionName(), false),
                                                  "RemoteMetadataPass", __func__);
    // An inactive transaction is dropped at once, so holdsWrites() does not report rows as
    // waiting.
    if (!_heldWrites->isActive())
        _heldWrites.reset(); // each write commits by itself then
}

void RemoteMetadataPass::write(Write write)
{
    if (_deferring)
        _deferredWrites << std::move(write);
    else if (_database)
        write(*_database);
}

bool RemoteMetadataPass::commitWrites()
{
    bool committed = true;
    if (_heldWrites) {
        committed = _heldWrites->commit();
        // The held transaction must be gone before the deferred writes open their own on the same
        // connection.
        _heldWrites.reset();
    }
    const QList<Write> deferred = std::exchange(_deferredWrites, {});
    if (!deferred.isEmpty() && _database) {
        // Without a transaction each write commits by itself.
        DbTransaction transaction(QSqlDatabase::database(_database->connectionName(), false), "RemoteMetadataPass",
                                  __func__);
        for (const Write &write : deferred)
            write(*_database);
        // commit() stands first so that it still runs when the held commit failed; the result is
        // false if either failed.
        committed = (!transaction.isActive() || transaction.commit()) && committed;
    }
    if (!committed)
        qWarning() << "the remote change applier's rows could not be committed";
    return committed;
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
    // The row is captured by value because a deferred write runs after this method has returned;
    // its timestamp stays that of the call.
    write([log](UserDatabase &database) { database.insertFileSyncLog(log); });
}

QString RemoteMetadataPass::rootPath()
{
    return QString(kSeparator);
}

QString RemoteMetadataPass::parentItemPath(const QString &itemPath)
{
    const int separator = itemPath.lastIndexOf(kSeparator);
    // "\a\b" has its last separator at 2 and gives "\a"; "\a" has it at 0 and gives the root, as
    // does a path without one.
    return separator <= 0 ? rootPath() : itemPath.left(separator);
}

QString RemoteMetadataPass::childItemPath(const QString &folderItemPath, const QString &name)
{
    // The root already ends in the separator, so adding another would give "\\a" instead of "\a".
    return folderItemPath == rootPath() ? QString(kSeparator + name) : QString(folderItemPath + kSeparator + name);
}

QString RemoteMetadataPass::itemName(const QString &itemPath)
{
    // "\a\b" gives "b", and the root gives an empty name.
    return itemPath.mid(itemPath.lastIndexOf(kSeparator) + 1);
}
