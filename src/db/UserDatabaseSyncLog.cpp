// Table file_sync_log: the history of the sync page (successes, conflicts, failures).

#include "UserDatabase.h"

#include "DbStatement.h"
#include "DbTransaction.h"

namespace {

// Keeps the rows that report how items synced, and reads them back by filter. New rows enter
// through insertFileSyncLog, which ends in appendFileSyncLog for failures and other states alike.
// The delete and update methods narrow by path, state, cause, flag or direction, so that one kind
// of row can go while the others stay. The readers turn a filter into a WHERE clause through
// statesOfFilter and stateCondition; those state numbers are written into the SQL text, while the
// other values are bound as parameters.
QString p(const char *name)
{
    return QString::fromLatin1(name);
}

const QString kSelectLog =
    QStringLiteral("SELECT id, item_path, state, flag, error_desc, sync_timestamp, upload FROM file_sync_log");

// The states that each filter names, in this order.
QList<int> statesOfFilter(int filter)
{
    switch (filter) {
    case SyncLogSuccesses:
        return {FileSyncLog::Synced};
    case SyncLogConflicts:
        return {FileSyncLog::ConflictA, FileSyncLog::ConflictB, FileSyncLog::ConflictC};
    case SyncLogFailures:
        return {FileSyncLog::SyncFailed};
    case SyncLogAll:
        // Conflict rows are left out of this list; they come only with SyncLogConflicts.
        return {FileSyncLog::Synced, FileSyncLog::SyncFailed};
    default:
        return {};
    }
}

// Joined by AND on purpose: with OR the condition would hold for every state, as no state equals
// all three at once. The text brings its own WHERE, so it must follow the table name directly.
const QString kNotConflict = QStringLiteral(" WHERE state!=:state1 AND state!=:state2 AND state!=:state3");

} // namespace

bool UserDatabase::insertFileSyncLog(const FileSyncLog &log)
{
    // Other states are simply added, so an item that syncs twice has two rows unless a caller
    // removed the first.
    if (log.state != FileSyncLog::SyncFailed)
        return appendFileSyncLog(log);
    // A failure that comes again (each retry of a run meets it) replaces its earlier row: the
    // page lists a file once per cause, at the time it was last met. The new row takes a new
    // id, so a run still sees that it left failures.
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;
    DbStatement earlier = statement(__func__);
    // The && chain stops at the first step that fails, so commit is reached only when both the
    // delete and the insert worked. Split up, a failed insert could still commit the loss of the
    // earlier row.
    return earlier.run(QStringLiteral("DELETE FROM file_sync_log WHERE item_path=:item_path AND state=:state "
                                      "AND error_desc=:error_desc"),
                       {{p(":item_path"), log.item_path}, {p(":state"), log.state}, {p(":error_desc"), log.error_desc}})
        && appendFileSyncLog(log) && transaction.commit();
}

bool UserDatabase::appendFileSyncLog(const FileSyncLog &log)
{
    // Named by hand, because __func__ would give statement() the name of this helper instead of
    // the method that callers know.
    DbStatement query = statement("insertFileSyncLog");
    return query.run(QStringLiteral("INSERT INTO file_sync_log (item_path, is_dir, state, flag, error_desc, sync_timestamp, "
                                    "upload) VALUES (:item_path, :is_dir, :state, :flag, :error_desc, :sync_timestamp, :upload)"),
                     {{p(":item_path"), log.item_path},
                      {p(":is_dir"), int(log.is_dir)},
                      {p(":state"), log.state},
                      {p(":flag"), log.flag},
                      {p(":error_desc"), log.error_desc},
                      {p(":sync_timestamp"), log.sync_timestamp},
                      {p(":upload"), int(log.upload)}});
}

// Drops the success and conflict rows of one path and keeps its failures, which have removal
// methods of their own. The path is compared whole, so entries inside a folder stay.
bool UserDatabase::removeFileSyncLogByItemPath(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_log WHERE item_path=:item_path AND state!=:state"),
                     {{p(":item_path"), itemPath}, {p(":state"), int(FileSyncLog::SyncFailed)}});
}

// Deletes the rows with the very state that log carries. For a log in ConflictA, rows of the same
// path in ConflictB or ConflictC remain.
bool UserDatabase::removeFileSyncLogByItemPatnAndConflict(const FileSyncLog &log)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_log WHERE item_path=:item_path AND state=:state"),
                     {{p(":item_path"), log.item_path}, {p(":state"), log.state}});
}

bool UserDatabase::clearFileSyncLogExceptConflict()
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_log") + kNotConflict,
                     {{p(":state1"), int(FileSyncLog::ConflictA)},
                      {p(":state2"), int(FileSyncLog::ConflictB)},
                      {p(":state3"), int(FileSyncLog::ConflictC)}});
}

// Matches by the same three columns that insertFileSyncLog uses to replace a failure, so errorDesc
// must be the exact text that was stored. Failures of this path with another cause stay.
bool UserDatabase::removeFailureLog(const QString &itemPath, const QString &errorDesc)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_log WHERE item_path=:item_path AND state=:state "
                                    "AND error_desc=:error_desc"),
                     {{p(":item_path"), itemPath}, {p(":state"), int(FileSyncLog::SyncFailed)}, {p(":error_desc"), errorDesc}});
}

// Changes nothing but the path: the row keeps its id and timestamp, and with the id its place in
// findFileSyncLogList.
bool UserDatabase::moveFailureLog(const QString &itemPath, const QString &errorDesc, const QString &newItemPath)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("UPDATE file_sync_log SET item_path=:new_path WHERE item_path=:item_path "
                                    "AND state=:state AND error_desc=:error_desc"),
                     {{p(":new_path"), newItemPath},
                      {p(":item_path"), itemPath},
                      {p(":state"), int(FileSyncLog::SyncFailed)},
                      {p(":error_desc"), errorDesc}});
}

bool UserDatabase::removeTransferFailureLogs(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    // The brackets around the two flags matter: AND binds tighter than OR, so without them the
    // delete would also take each row flagged ChangedFileTransferred, whatever its path or state.
    return query.run(QStringLiteral("DELETE FROM file_sync_log WHERE item_path=:item_path AND state=:state "
                                    "AND (flag=:created OR flag=:transferred)"),
                     {{p(":item_path"), itemPath},
                      {p(":state"), int(FileSyncLog::SyncFailed)},
                      {p(":created"), int(FileSyncLog::Created)},
                      {p(":transferred"), int(FileSyncLog::ChangedFileTransferred)}});
}

// Relies on appendFileSyncLog storing the upload flag as 1 or 0. Failures of the same path written
// with upload false are kept.
bool UserDatabase::removeUploadFailureLogs(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_log WHERE item_path=:item_path AND state=:state AND upload=1"),
                     {{p(":item_path"), itemPath}, {p(":state"), int(FileSyncLog::SyncFailed)}});
}

// Touches ConflictA rows only. The new path comes first and the old one second; both are plain
// strings, so swapped arguments would compile.
bool UserDatabase::updateItemPath(const QString &newItemPath, const QString &oldItemPath)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("UPDATE file_sync_log SET item_path=:new_path WHERE item_path=:old_path AND state=:state"),
                     {{p(":new_path"), newItemPath},
                      {p(":old_path"), oldItemPath},
                      {p(":state"), int(FileSyncLog::ConflictA)}});
}

// Uses the same condition as clearFileSyncLogExceptConflict, so true means that a clear at this
// moment has something to delete. One row is enough to know that. A failed query also answers
// false.
bool UserDatabase::checkIsClearable()
{
    DbStatement query = statement(__func__);
    if (!query.run(kSelectLog + kNotConflict + QStringLiteral(" LIMIT 1"),
                   {{p(":state1"), int(FileSyncLog::ConflictA)},
                    {p(":state2"), int(FileSyncLog::ConflictB)},
                    {p(":state3"), int(FileSyncLog::ConflictC)}}))
        return false;
    return query.next();
}

namespace {

// " WHERE state=a OR state=b ...", built only from the fixed numbers of statesOfFilter; empty
// when the filter names no state.
QString stateCondition(int filter)
{
    QString condition;
    // The first state opens the clause and later ones extend it: states 5 and 7 would give " WHERE
    // state=5 OR state=7". There are no brackets around it, so a caller that adds an AND must put
    // them in.
    for (const int state : statesOfFilter(filter))
        condition += (condition.isEmpty() ? QStringLiteral(" WHERE state=") : QStringLiteral(" OR state="))
            + QString::number(state);
    return condition;
}

} // namespace

QList<FileSyncLog> UserDatabase::findFileSyncLogList(int filter)
{
    QList<FileSyncLog> logs;
    const QString condition = stateCondition(filter);
    // Without this exit an unknown filter would leave the SELECT with no WHERE and list the whole
    // table.
    if (condition.isEmpty())
        return logs;
    DbStatement query = statement(__func__);
    if (!query.execDirect(kSelectLog + condition + QStringLiteral(" ORDER BY id")))
        return logs;
    // Columns are read by their position in kSelectLog, so the two must change together. is_dir is
    // stored but not selected, so log.is_dir keeps its initial value here.
    while (query.next()) {
        FileSyncLog log;
        log.id = query.toInt(0);
        log.item_path = query.text(1);
        log.state = query.toInt(2);
        log.flag = query.toInt(3);
        log.error_desc = query.text(4);
        log.sync_timestamp = query.toUInt32(5);
        log.upload = query.toInt(6) != 0;
        logs << log;
    }
    return logs;
}

// Lets a caller note the id before some work and compare it afterwards: a higher number means new
// rows of that filter. The answer is 0 for an unknown filter or a failed query. MAX without GROUP
// BY gives one row even when nothing matches, and that row holds NULL.
int UserDatabase::newestFileSyncLogId(int filter)
{
    const QString condition = stateCondition(filter);
    DbStatement query = statement(__func__);
    if (condition.isEmpty()
        || !query.execDirect(QStringLiteral("SELECT MAX(id) FROM file_sync_log") + condition) || !query.next())
        return 0;
    return query.toInt(0);
}
