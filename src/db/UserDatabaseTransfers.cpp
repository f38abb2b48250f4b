// Table file_transfer_task: the persistent queue and history of the user's transfers.

#include "UserDatabase.h"

#include "DbStatement.h"

namespace {

// Holds the user's transfer tasks from the moment they are queued until they are cleared.
// insertTransferTask stores what is known at the start and updateTransferTask writes the progress;
// list queries pass a condition to transferTasks, which decodes rows with readTransferTask. Tasks
// are grouped by pid, which may be a plain tag or a key of parts joined by "|", with a rid second
// and a name third. The lookups of downloaded paths use those parts to find the files of a folder
// and the folder's own place on disk. Done and Cancelled count as finished, Failed does not.
const QString kSelectTasks = QStringLiteral(
    "SELECT id, pid, rid, prid, cid, isdir, level, totaltask, path, type, state, internal_state, target, "
    "is_common_download, file_revision, file_size, file_checksum, error_desc, created, file_transferred, "
    "seconds, modified, block_list, uid, sessionid, file_md5, final_path FROM file_transfer_task");

// Saved into error_desc by setAllRunnigTaskFailed, so rows already marked keep their wording if
// this text is changed.
const QString kFailedByRestartText = QStringLiteral("网络连接失败，请检查网络设置");

QString p(const char *name)
{
    return QString::fromLatin1(name);
}

// Both kinds are accepted, as a stored path may use either.
bool isPathSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The path up to and including the first whole path component equal to name; the path
// itself when no component is (a name found only inside a longer name is no match).
QString cutAfterTopFolder(const QString &path, const QString &name)
{
    // An empty name is found at position 0, and in a path that begins with a separator it would
    // pass both tests below and cut the path to nothing.
    if (name.isEmpty())
        return path;
    // For "D:/docs2/docs/a.txt" and "docs" the first hit, at 3, is followed by "2" and is refused.
    // The search goes on from 4, hits at 9 and ends at 13, where a separator stands, so the result
    // is "D:/docs2/docs".
    for (int from = 0;;) {
        const int at = path.indexOf(name, from);
        if (at < 0)
            return path;
        const int end = at + name.size();
        const bool startsComponent = at == 0 || isPathSeparator(path.at(at - 1));
        const bool endsComponent = end == path.size() || isPathSeparator(path.at(end));
        if (startsComponent && endsComponent)
            return path.left(end);
        // Moving on by at least one character makes the loop end: sooner or later indexOf finds
        // nothing more.
        from = at + 1;
    }
}

} // namespace

// The numbers are positions in kSelectTasks. Add a new column at the end of that list, or each
// number after it shifts and values land in the wrong fields without an error.
void UserDatabase::readTransferTask(FileTransferTask &task, const DbStatement &query)
{
    task.id = query.text(0);
    task.pid = query.text(1);
    task.rid = query.text(2);
    task.prid = query.text(3);
    task.cid = query.text(4);
    task.isdir = query.toBool(5);
    task.level = query.toInt(6);
    task.totaltask = query.toInt(7);
    task.path = query.text(8);
    task.type = query.toInt(9);
    task.state = query.toInt(10);
    task.internal_state = query.toInt(11);
    task.target = query.toInt(12);
    task.is_common_download = query.toBool(13);
    task.file_revision = query.toInt(14);
    task.file_size = query.toInt64(15);
    task.file_checksum = query.text(16);
    task.error_desc = query.text(17);
    task.created = query.toUInt32(18);
    task.file_transferred = query.toInt64(19);
    task.seconds = query.toInt(20);
    task.modified = query.toUInt32(21);
    task.block_list = query.text(22);
    task.uid = query.text(23);
    task.sessionid = query.text(24);
    task.file_md5 = query.text(25);
    task.final_path = query.text(26);
}

// condition follows the table name directly, so it must begin with a space and may carry WHERE and
// ORDER BY. A failed query gives an empty list, just like one without matches.
FileTransferTaskList UserDatabase::transferTasks(const char *method, const QString &condition, const Bindings &bindings)
{
    FileTransferTaskList tasks;
    DbStatement query = statement(method);
    if (!query.run(kSelectTasks + condition, bindings))
        return tasks;
    while (query.next()) {
        FileTransferTask task;
        readTransferTask(task, query);
        tasks << task;
    }
    return tasks;
}

// Leaves out internal_state, error_desc, file_transferred, seconds, block_list and final_path,
// even if the task has them set: a new row starts with the table's defaults, and
// updateTransferTask fills them in later.
bool UserDatabase::insertTransferTask(const FileTransferTask &task)
{
    DbStatement query = statement(__func__);
    return query.run(
        QStringLiteral("INSERT INTO file_transfer_task (id, pid, rid, prid, cid, uid, sessionid, isdir, level, "
                       "totaltask, path, type, state, target, is_common_download, file_revision, file_size, "
                       "file_checksum, created, modified, file_md5) VALUES (:id, :pid, :rid, :prid, :cid, :uid, "
                       ":sessionid, :isdir, :level, :totaltask, :path, :type, :state, :target, :is_common_download, "
                       ":file_revision, :file_size, :file_checksum, :created, :modified, :file_md5)"),
        {{p(":id"), task.id},
         {p(":pid"), task.pid},
         {p(":rid"), task.rid},
         {p(":prid"), task.prid},
         {p(":cid"), task.cid},
         {p(":uid"), task.uid},
         {p(":sessionid"), task.sessionid},
         {p(":isdir"), int(task.isdir)},
         {p(":level"), task.level},
         {p(":totaltask"), task.totaltask},
         {p(":path"), task.path},
         {p(":type"), task.type},
         {p(":state"), task.state},
         {p(":target"), task.target},
         {p(":is_common_download"), int(task.is_common_download)},
         {p(":file_revision"), task.file_revision},
         {p(":file_size"), task.file_size},
         {p(":file_checksum"), task.file_checksum},
         {p(":created"), task.created},
         {p(":modified"), task.modified},
         {p(":file_md5"), task.file_md5}});
}

// What places a task is fixed at insert and not written here: pid, prid, cid, isdir, level,
// totaltask, type, target, is_common_download and created. A change to one of these in memory does
// not reach the table.
bool UserDatabase::updateTransferTask(const FileTransferTask &task)
{
    DbStatement query = statement(__func__);
    return query.runOnExistingRow(
        QStringLiteral("UPDATE file_transfer_task SET rid=:rid, uid=:uid, sessionid=:sessionid, state=:state, "
                       "internal_state=:internal_state, file_revision=:file_revision, file_checksum=:file_checksum, "
                       "file_size=:file_size, path=:path, file_transferred=:file_transferred, seconds=:seconds, "
                       "modified=:modified, error_desc=:error_desc, block_list=:block_list, file_md5=:file_md5, "
                       "final_path=:final_path WHERE id=:id"),
        {{p(":rid"), task.rid},
         {p(":uid"), task.uid},
         {p(":sessionid"), task.sessionid},
         {p(":state"), task.state},
         {p(":internal_state"), task.internal_state},
         {p(":file_revision"), task.file_revision},
         {p(":file_checksum"), task.file_checksum},
         {p(":file_size"), task.file_size},
         {p(":path"), task.path},
         {p(":file_transferred"), task.file_transferred},
         {p(":seconds"), task.seconds},
         {p(":modified"), task.modified},
         {p(":error_desc"), task.error_desc},
         {p(":block_list"), task.block_list},
         {p(":file_md5"), task.file_md5},
         {p(":final_path"), task.final_path},
         {p(":id"), task.id}});
}

// Meant for the time before transfers start, since it cannot tell a task left over from one that
// is running now. The test is by number: each state up to and including Running becomes Failed,
// higher ones stay. It depends on the order of the enum values.
bool UserDatabase::setAllRunnigTaskFailed()
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("UPDATE file_transfer_task SET state=:state1, error_desc=:error_desc WHERE state<=:state2"),
                     {{p(":state1"), int(FileTransferTask::Failed)},
                      {p(":error_desc"), kFailedByRestartText},
                      {p(":state2"), int(FileTransferTask::Running)}});
}

bool UserDatabase::clearFinishedTransferTasks()
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_transfer_task WHERE state=:state1 OR state=:state2"),
                     {{p(":state1"), int(FileTransferTask::Done)}, {p(":state2"), int(FileTransferTask::Cancelled)}});
}

bool UserDatabase::clearFinishedTransferTasksInTag(const QString &pid)
{
    DbStatement query = statement(__func__);
    // The brackets keep the pid test in force for both states; without them the Cancelled tasks of
    // other groups would go too.
    return query.run(QStringLiteral("DELETE FROM file_transfer_task WHERE pid=:pid AND (state=:state1 OR state=:state2)"),
                     {{p(":pid"), pid},
                      {p(":state1"), int(FileTransferTask::Done)},
                      {p(":state2"), int(FileTransferTask::Cancelled)}});
}

// Only task.id is used, so a task with nothing but its id filled in will do.
bool UserDatabase::removeTransferTask(const FileTransferTask &task)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_transfer_task WHERE id=:id"), {{p(":id"), task.id}});
}

// Each output pointer may be null if the value is not wanted. With GROUP BY, a pid without tasks
// gives no row at all: the result is still true and the outputs are untouched, so the caller
// should set them to zero first.
bool UserDatabase::tasksInTagStat(const QString &pid, qint64 *count, qint64 *transferred, qint64 *size,
                                  quint32 *created)
{
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT COUNT(id), SUM(file_transferred), SUM(file_size), created "
                                  "FROM file_transfer_task WHERE pid = :pid GROUP BY pid"),
                   {{p(":pid"), pid}}))
        return false;
    if (query.next()) {
        if (count)
            *count = query.toInt64(0);
        if (transferred)
            *transferred = query.toInt64(1);
        if (size)
            *size = query.toInt64(2);
        if (created)
            *created = query.toUInt32(3);
    }
    return true;
}

FileTransferTaskList UserDatabase::transferTasksInTag(const QString &pid)
{
    return transferTasks(__func__, QStringLiteral(" WHERE pid = :pid ORDER BY rowid"), {{p(":pid"), pid}});
}

// True when each task of the group is Done or Cancelled. With one Done, one Cancelled and one
// Failed task the counts are 3 and 2, so the answer is false. A pid without tasks compares 0 with
// 0 and is true; COALESCE supplies that second 0, as SUM over no rows is NULL.
bool UserDatabase::isDirUploaded(const QString &pid)
{
    // Both counts in one statement, so they describe the same moment.
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT COUNT(id), COALESCE(SUM(CASE WHEN state=:state1 OR state=:state2 "
                                  "THEN 1 ELSE 0 END), 0) FROM file_transfer_task WHERE pid = :pid"),
                   {{p(":state1"), int(FileTransferTask::Done)},
                    {p(":state2"), int(FileTransferTask::Cancelled)},
                    {p(":pid"), pid}}))
        return false;
    if (!query.next())
        return true;
    return query.toInt64(0) == query.toInt64(1);
}

// Gives back a task with its initial values when the id is unknown or the query fails, so check
// the returned id before using the rest.
FileTransferTask UserDatabase::getTaskById(const QString &id)
{
    FileTransferTask task;
    DbStatement query = statement(__func__);
    if (query.run(kSelectTasks + QStringLiteral(" WHERE id=:id"), {{p(":id"), id}}) && query.next())
        readTransferTask(task, query);
    return task;
}

// MAX with two arguments is SQLite's plain function, not the aggregate, and counts negative
// seconds as 0. A task created at 1000 that ran 50 seconds ends at 1050 and comes before one
// created at 1030 with seconds -1, which counts as ending at 1030.
FileTransferTaskList UserDatabase::finishedTransferTasks()
{
    // Newest end first: the end is the start plus the seconds the task ran (FileTransferTask::endTime).
    return transferTasks(__func__,
                         QStringLiteral(" WHERE state=:state1 OR state=:state2 "
                                        "ORDER BY created + MAX(seconds, 0) DESC, created DESC"),
                         {{p(":state1"), int(FileTransferTask::Done)}, {p(":state2"), int(FileTransferTask::Cancelled)}});
}

// Leaves out state 3, the one that getFileDownloadedPath searches for. Without the brackets around
// the states, uid and session would limit only the first of them.
FileTransferTaskList UserDatabase::chatTransferTasks(const QString &uid, const QString &sessionId)
{
    // The session id is matched exactly: session "12" must not show the tasks of "123".
    return transferTasks(__func__,
                         QStringLiteral(" WHERE uid=:uid AND sessionid=:sessionid "
                                        "AND (state=0 OR state=1 OR state=2 OR state=4)"),
                         {{p(":uid"), uid}, {p(":sessionid"), sessionId}});
}

// The one argument is compared with uid and with sessionid. The second may be the id alone or the
// id followed by "|" and more: for "12" both "12" and "12|5" match, but "123" does not, because
// its first three characters are not "12|".
FileTransferTaskList UserDatabase::chatUploadTasks(const QString &sessionId)
{
    // Compared by substr rather than LIKE or GLOB: an id is never read as a pattern.
    return transferTasks(__func__,
                         QStringLiteral(" WHERE type=:type AND uid=:uid "
                                        "AND (sessionid=:sessionid OR substr(sessionid, 1, length(:prefix))=:prefix) "
                                        "AND state IN (:waiting, :running, :paused, :failed) ORDER BY created, rowid"),
                         {{p(":type"), int(FileTransferTask::Upload)},
                          {p(":uid"), sessionId},
                          {p(":sessionid"), sessionId},
                          {p(":prefix"), QString(sessionId + QLatin1Char('|'))},
                          {p(":waiting"), int(FileTransferTask::Waiting)},
                          {p(":running"), int(FileTransferTask::Running)},
                          {p(":paused"), int(FileTransferTask::Paused)},
                          {p(":failed"), int(FileTransferTask::Failed)}});
}

// Covers the tag alone and the longer keys that begin with it and "|". With "7" Done and
// "7|r1|docs" Running, one task is open: the result is false and fullKey becomes "7|r1|docs".
// fullKey may be null, and it is filled whatever the result. A tag without tasks gives true and no
// key; a failed query gives false and an empty key.
bool UserDatabase::uploadGroupOfTag(const QString &tag, QString *fullKey)
{
    if (fullKey)
        fullKey->clear();
    DbStatement query = statement(__func__);
    // One statement, so the key and the count describe the same moment.
    if (!query.run(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN state=:done OR state=:cancelled THEN 0 ELSE 1 END), "
                                  "0), MAX(CASE WHEN instr(pid, '|') > 0 THEN pid END) FROM file_transfer_task "
                                  "WHERE pid=:tag OR substr(pid, 1, length(:prefix))=:prefix"),
                   {{p(":done"), int(FileTransferTask::Done)},
                    {p(":cancelled"), int(FileTransferTask::Cancelled)},
                    {p(":tag"), tag},
                    {p(":prefix"), QString(tag + QLatin1Char('|'))}}))
        return false;
    if (!query.next())
        return true;
    if (fullKey)
        *fullKey = query.text(1);
    // A failed task counts as open here, so a group with one is not reported as complete.
    return query.toInt64(0) == 0;
}

// Wider than its name: paused and failed tasks are included, as only Done and Cancelled are left
// out. A type of -1 stands for all types.
FileTransferTaskList UserDatabase::runningTransferTasks(int type)
{
    const Bindings finished = {{p(":state1"), int(FileTransferTask::Done)},
                               {p(":state2"), int(FileTransferTask::Cancelled)}};
    if (type == -1)
        return transferTasks(__func__, QStringLiteral(" WHERE (state!=:state1 AND state!=:state2)"), finished);
    return transferTasks(__func__, QStringLiteral(" WHERE (state!=:state1 AND state!=:state2) AND type=:type"),
                         finished + Bindings{{p(":type"), type}});
}

// Both queries must select pid first and path second and be sorted by creation. byRid takes :rid
// and byGroup takes :part, while bindings holds only the parameters they share. If a query fails,
// the result is empty and topPath is not written.
QString UserDatabase::findDownloadedPath(const char *method, QString &topPath, const QString &byRid,
                                         const QString &byGroup, const Bindings &bindings, const QString &rid)
{
    QString path;
    QString group;
    DbStatement query = statement(method);
    if (!query.run(byRid, bindings + Bindings{{p(":rid"), rid}}))
        return QString();
    // Ordered by creation: the download made last wins.
    while (query.next()) {
        group = query.text(0);
        path = query.text(1);
    }
    // Also reached when rows were found but the last one has no path. The second query then
    // overwrites group as well, so that group and path come from the same row.
    if (path.isEmpty()) {
        // The files of a downloaded folder carry the folder's rid as the second part of
        // their group ("x|rid|name"); matched exactly, never as a pattern.
        DbStatement inGroup = statement(method);
        // The separators on both sides stop partial hits: "|12|" is found in "x|12|docs" but not
        // in "x|123|docs".
        const QString part = QLatin1Char('|') + rid + QLatin1Char('|');
        if (!inGroup.run(byGroup, bindings + Bindings{{p(":part"), part}}))
            return QString();
        while (inGroup.next()) {
            group = inGroup.text(0);
            path = inGroup.text(1);
        }
    }
    // Empty parts are kept so that the name stays third: "x||docs" must split into three parts,
    // not two.
    const QStringList parts = group.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    // With the group "x|r1|docs" and the path "D:/save/docs/a/b.txt", topPath becomes
    // "D:/save/docs", the folder as the user downloaded it. A group with fewer parts, or no match
    // at all, gives the path itself.
    topPath = parts.size() >= 3 ? cutAfterTopFolder(path, parts.at(2)) : path;
    return path;
}

// Searches one uid and one exact session, and only tasks in state 3. Rows created at the same time
// are ordered by rowid, so the later row wins there too.
QString UserDatabase::getFileDownloadedPath(QString &topPath, const QString &rid, const QString &uid,
                                            const QString &sessionId, int type)
{
    return findDownloadedPath(
        __func__, topPath,
        QStringLiteral("SELECT pid, path FROM file_transfer_task WHERE rid=:rid AND uid=:uid AND type=:type "
                       "AND sessionid=:sessionid AND state = 3 ORDER BY created, rowid"),
        QStringLiteral("SELECT pid, path FROM file_transfer_task WHERE instr(pid, :part) > 0 AND uid=:uid "
                       "AND type=:type AND sessionid=:sessionid AND state = 3 ORDER BY created, rowid"),
        {{p(":uid"), uid}, {p(":type"), type}, {p(":sessionid"), sessionId}}, rid);
}

// Accepts a task of either uid and does not look at the session. The brackets around the two uids
// keep the rid, type and state tests in force for the second one.
QString UserDatabase::getFileDownloadedPath2(QString &topPath, const QString &rid, const QString &uid1,
                                             const QString &uid2, int type)
{
    return findDownloadedPath(
        __func__, topPath,
        QStringLiteral("SELECT pid, path FROM file_transfer_task WHERE rid=:rid AND type=:type AND state = 3 "
                       "AND (uid=:uid1 OR uid=:uid2) ORDER BY created, rowid"),
        QStringLiteral("SELECT pid, path FROM file_transfer_task WHERE instr(pid, :part) > 0 AND type=:type "
                       "AND state = 3 AND (uid=:uid1 OR uid=:uid2) ORDER BY created, rowid"),
        {{p(":type"), type}, {p(":uid1"), uid1}, {p(":uid2"), uid2}}, rid);
}
