/*
 * Keeps the failure rows of the sync log in memory beside the queued database writes, so that a
 * walk sees its own changes at once. The list is loaded by the first call that needs it. After
 * that each change is made twice: in the list, and as a job for the write queue. The jobs hold
 * copies of their values, so they do not depend on the caller's strings.
 */
#include "LoggedFailures.h"

#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SnapshotWriteQueue.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

LoggedFailures::LoggedFailures(UserDatabase &database, SnapshotWriteQueue &writes)
    : _database(database)
    , _writes(writes)
{
}

void LoggedFailures::write(const QString &itemPath, bool isDir, const QString &reason, Row row)
{
    FileSyncLog log;
    log.error_desc = reason;
    log.is_dir = isDir;
    log.item_path = itemPath;
    log.state = FileSyncLog::SyncFailed;
    log.sync_timestamp = quint32(QDateTime::currentSecsSinceEpoch());
    // This call also loads the list, which the append below relies on: without it _rows could
    // still be an empty optional.
    const bool known = contains(itemPath, reason);
    if (known && row == Row::Once)
        return;
    // A known row written anew goes to the database only; lookups match by path and reason, so a
    // second entry here would tell them nothing.
    if (!known)
        _rows->append(log);
    // A row written anew replaces the earlier one (UserDatabase::insertFileSyncLog).
    _writes.add([log](UserDatabase &database) { return database.insertFileSyncLog(log); });
}

bool LoggedFailures::contains(const QString &itemPath, const QString &reason)
{
    const QList<FileSyncLog> &logged = rows();
    return std::any_of(logged.cbegin(), logged.cend(), [&](const FileSyncLog &earlier) {
        return earlier.item_path == itemPath && earlier.error_desc == reason;
    });
}

void LoggedFailures::drop(const QString &itemPath, const QString &reason)
{
    QList<FileSyncLog> &logged = rows();
    logged.erase(std::remove_if(logged.begin(), logged.end(),
                                [&](const FileSyncLog &log) { return log.item_path == itemPath && log.error_desc == reason; }),
                 logged.end());
    _writes.add([itemPath, reason](UserDatabase &database) { return database.removeFailureLog(itemPath, reason); });
}

void LoggedFailures::move(const QVector<Move> &moves)
{
    QList<FileSyncLog> &logged = rows();
    // Moves build on each other: with a to b, then b to c, for one reason, a row at a ends at c.
    // The jobs are queued in the same order.
    for (const Move &move : moves) {
        for (FileSyncLog &log : logged) {
            if (log.item_path == move.itemPath && log.error_desc == move.reason)
                log.item_path = move.newItemPath;
        }
        _writes.add([move](UserDatabase &database) {
            return database.moveFailureLog(move.itemPath, move.reason, move.newItemPath);
        });
    }
}

void LoggedFailures::dropRowsOfUploadsGone(const QString &rootPath)
{
    QList<FileSyncLog> &logged = rows();
    for (auto log = logged.begin(); log != logged.end();) {
        // A null path stands for a row that is no upload or an item path without a local one; both
        // kinds stay.
        const QString path = log->upload ? gAppLocalPathFromItem(rootPath, log->item_path) : QString();
        if (path.isNull() || gAppPathTaken(path)) {
            ++log;
            continue;
        }
        // Copied first, because the erase below destroys the row that log points to.
        const QString itemPath = log->item_path;
        qInfo().noquote() << "the file of a failed upload is gone; nothing of it is left to send:" << itemPath;
        _writes.add([itemPath](UserDatabase &database) { return database.removeUploadFailureLogs(itemPath); });
        log = logged.erase(log);
    }
}

QList<FileSyncLog> &LoggedFailures::rows()
{
    if (!_rows)
        _rows = _database.findFileSyncLogList(SyncLogFailures);
    return *_rows;
}
