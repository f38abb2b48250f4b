// Table file_sync_progress: the items of the sync run in progress and their transfers.

#include "UserDatabase.h"

#include "DbPathPattern.h"
#include "DbStatement.h"

namespace {

// Stores one row per queued upload or download and answers what is still open. Rows come in
// through insertFileSyncer, are moved on by the setters, which find them by rid or id, and leave
// through the remove and clear methods. In the queries upordown is 1 for a download and 0 for an
// upload, and a state below 3 counts as unfinished. A path may have several rows; the lookups of a
// single unfinished row take the one with the highest rowid. Reads share the column order of
// kSelectSyncer and are decoded by readSyncer.
QString p(const char *name)
{
    return QString::fromLatin1(name);
}

// Stops before FROM so that a caller can add block_list as column 11. The order is a contract with
// readSyncer, which reads by position, and with the longer SELECT in getSyncingDownload.
const QString kSelectSyncer = QStringLiteral(
    "SELECT id, rid, prid, item_path, cache_path, file_size, file_transferred, file_checksum, file_revision, "
    "upordown, state");

// All thirteen columns of one row.
DbStatement::Bindings syncerBindings(const FSNode &node)
{
    // The insert and both forms of updateSyncerQueue name all of these parameters, so a new column
    // has to be added to the three texts as well. sent_checksum and sent_size are not here:
    // setUploadSentContent writes them, and a queue update leaves them as they are.
    return {{p(":id"), node.id},
            {p(":rid"), node.rid},
            {p(":prid"), node.prid},
            {p(":item_path"), node.item_path},
            {p(":cache_path"), node.cache_path},
            {p(":file_size"), node.file_size},
            {p(":file_transferred"), node.file_transferred},
            {p(":block_list"), node.block_list},
            {p(":file_checksum"), node.file_checksum},
            {p(":file_revision"), node.file_revision},
            {p(":upordown"), node.upordown},
            {p(":state"), node.state},
            {p(":last_modified"), node.last_modified}};
}

// The rows of a download that keeps resume state: unfinished, naming its staging file.
const QString kResumableDownload =
    QStringLiteral("(upordown=1 AND state<3 AND COALESCE(cache_path, '')<>'')");

// The rows at a path and inside it, as a range of the index (the paths inside begin with the
// path and a separator, and "]" is the character after the separator): a GLOB pattern in a
// parameter would make SQLite prepare the statement again at every call.
const QString kAtOrInside = QStringLiteral("(item_path=:item_path OR (item_path>:inside AND item_path<:beyond))");

// For "\docs" the range runs from "\docs\" to "\docs]", both ends excluded. "\docs\a.txt" lies
// between them, while "\docs2" sorts before the range and "\docsx" after it. An empty path would
// give the range from "\" to "]" and so take in each path that starts with a separator; callers
// must handle it first.
DbStatement::Bindings atOrInsideBindings(const QString &itemPath)
{
    // The root path is taken as it is: with one more separator added, the range would miss the
    // items directly below it.
    const QString inside = itemPath == DbPathPattern::rootPath() ? itemPath : itemPath + QLatin1Char('\\');
    return {{p(":item_path"), itemPath},
            {p(":inside"), inside},
            {p(":beyond"), QString(inside.chopped(1) + QLatin1Char(']'))}};
}

} // namespace

// Reads the row the query stands on, so next() must have succeeded before. Pass withBlockList only
// if the SELECT put block_list at position 11. last_modified is not among the columns, so
// node.last_modified keeps its initial value; getUnsyncedItemModified fetches it separately.
FSNode UserDatabase::readSyncer(const DbStatement &query, bool withBlockList)
{
    FSNode node;
    node.id = query.text(0);
    node.rid = query.text(1);
    node.prid = query.text(2);
    node.item_path = query.text(3);
    node.cache_path = query.text(4);
    node.file_size = query.toInt64(5);
    node.file_transferred = query.toInt64(6);
    node.file_checksum = query.text(7);
    node.file_revision = query.toInt(8);
    node.upordown = query.toInt(9);
    node.state = query.toInt(10);
    if (withBlockList)
        node.block_list = query.text(11);
    return node;
}

bool UserDatabase::insertFileSyncer(const FSNode &node)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("INSERT INTO file_sync_progress (id, rid, prid, item_path, cache_path, file_size, "
                                    "file_transferred, block_list, file_checksum, file_revision, upordown, state, "
                                    "last_modified) VALUES (:id, :rid, :prid, :item_path, :cache_path, :file_size, "
                                    ":file_transferred, :block_list, :file_checksum, :file_revision, :upordown, "
                                    ":state, :last_modified)"),
                     syncerBindings(node));
}

// The column that finds the row is the one left out of SET. By path, the row takes over the node's
// id; by id, it takes over the node's path. Choose byItemPath when the id may have changed since
// the insert, and note that it then writes to each row at that path.
bool UserDatabase::updateSyncerQueue(const FSNode &node, bool byItemPath)
{
    DbStatement query = statement(__func__);
    const QString text = byItemPath
        ? QStringLiteral("UPDATE file_sync_progress SET id=:id, rid=:rid, prid=:prid, cache_path=:cache_path, "
                         "file_size=:file_size, file_transferred=:file_transferred, block_list=:block_list, "
                         "file_checksum=:file_checksum, file_revision=:file_revision, upordown=:upordown, "
                         "state=:state, last_modified=:last_modified WHERE item_path=:item_path")
        : QStringLiteral("UPDATE file_sync_progress SET rid=:rid, prid=:prid, item_path=:item_path, "
                         "cache_path=:cache_path, file_size=:file_size, file_transferred=:file_transferred, "
                         "block_list=:block_list, file_checksum=:file_checksum, file_revision=:file_revision, "
                         "upordown=:upordown, state=:state, last_modified=:last_modified WHERE id=:id");
    return query.runOnExistingRow(text, syncerBindings(node));
}

// Deletes the rows at exactly this path, in both directions and in any state. Rows inside a folder
// stay; removeFileSyncer2 takes those too.
bool UserDatabase::removeFileSyncerByItemPath(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_progress WHERE item_path=:item_path"),
                     {{p(":item_path"), itemPath}});
}

bool UserDatabase::removeFileSyncerById(const QString &id)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_progress WHERE id=:id"), {{p(":id"), id}});
}

bool UserDatabase::removeFileSyncer2(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    // An empty path has nothing inside it (its pattern would take in every row).
    if (itemPath.isEmpty())
        return removeFileSyncerByItemPath(itemPath);
    return query.run(QStringLiteral("DELETE FROM file_sync_progress WHERE ") + kAtOrInside,
                     atOrInsideBindings(itemPath));
}

// Like removeFileSyncer2, but spares downloads that can go on from their staging file. The
// COALESCE in kResumableDownload is what makes the NOT work: with a NULL cache_path the bare
// comparison would be NULL, NOT NULL is NULL again, and an unfinished download without a staging
// file would never be deleted.
bool UserDatabase::removeFileSyncer2ExceptResumable(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    // An empty path is matched exactly, because atOrInsideBindings would turn it into a range over
    // nearly the whole table.
    if (itemPath.isEmpty())
        return query.run(QStringLiteral("DELETE FROM file_sync_progress WHERE item_path=:item_path AND NOT ")
                             + kResumableDownload,
                         {{p(":item_path"), itemPath}});
    // kAtOrInside carries its own outer brackets, so the AND NOT applies to the row at the path as
    // well as to those inside it.
    return query.run(QStringLiteral("DELETE FROM file_sync_progress WHERE ") + kAtOrInside + QStringLiteral(" AND NOT ")
                         + kResumableDownload,
                     atOrInsideBindings(itemPath));
}

bool UserDatabase::removeFileSyncerByRid(const QString &rid)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM file_sync_progress WHERE rid=:rid"), {{p(":rid"), rid}});
}

bool UserDatabase::clearSyncer()
{
    DbStatement query = statement(__func__);
    return query.execDirect(QStringLiteral("DELETE FROM file_sync_progress"));
}

bool UserDatabase::clearSyncerExceptResumable()
{
    DbStatement query = statement(__func__);
    // Uploads, finished downloads and downloads without a staging file all go; the rows that stay
    // can be resumed.
    return query.execDirect(QStringLiteral("DELETE FROM file_sync_progress WHERE NOT ") + kResumableDownload);
}

bool UserDatabase::setFileTransferred2(const QString &rid, qint64 transferred, int state)
{
    // Rows may be stored with an empty rid, and an update by that value would write the same
    // progress to all of them.
    if (rid.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    return query.runOnExistingRow(QStringLiteral("UPDATE file_sync_progress SET file_transferred=:file_transferred, state=:state "
                                    "WHERE rid=:rid"),
                     {{p(":file_transferred"), transferred}, {p(":state"), state}, {p(":rid"), rid}});
}

// Block list, byte count and state go in with one statement, so a reader never meets a count that
// belongs to another list. setFileTransferred2 changes the other two and leaves the list alone.
bool UserDatabase::setBlockList(const QString &rid, const QString &blockList, qint64 transferred, int state)
{
    if (rid.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    return query.runOnExistingRow(QStringLiteral("UPDATE file_sync_progress SET block_list=:block_list, "
                                    "file_transferred=:file_transferred, state=:state WHERE rid=:rid"),
                     {{p(":block_list"), blockList},
                      {p(":file_transferred"), transferred},
                      {p(":state"), state},
                      {p(":rid"), rid}});
}

// Moves only the rows with this rid. When a folder is moved, the rows of the items inside it need
// a call of their own.
bool UserDatabase::updateSyncerItemPath(const QString &rid, const QString &prid, const QString &itemPath)
{
    if (rid.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    return query.runOnExistingRow(QStringLiteral("UPDATE file_sync_progress SET prid=:prid, item_path=:item_path WHERE rid=:rid"),
                     {{p(":prid"), prid}, {p(":item_path"), itemPath}, {p(":rid"), rid}});
}

// Looks up by id, so the row has to be inserted first; insertFileSyncer itself does not write
// these two columns.
bool UserDatabase::setUploadSentContent(const QString &id, const QString &checksum, qint64 size)
{
    DbStatement query = statement(__func__);
    return query.runOnExistingRow(QStringLiteral("UPDATE file_sync_progress SET sent_checksum=:checksum, sent_size=:size "
                                                 "WHERE id=:id"),
                                  {{p(":checksum"), checksum}, {p(":size"), size}, {p(":id"), id}});
}

bool UserDatabase::getUploadSentContent(const QString &itemPath, QString &checksum, qint64 &size)
{
    // Cleared before the query, so that a miss does not leave values from an earlier call in the
    // caller's variables.
    checksum.clear();
    size = 0;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT sent_checksum, sent_size FROM file_sync_progress WHERE item_path=:item_path "
                                  "AND upordown=0 AND state<3 ORDER BY rowid DESC LIMIT 1"),
                   {{p(":item_path"), itemPath}})
        || !query.next())
        return false;
    checksum = query.text(0);
    size = query.toInt64(1);
    // A row whose checksum was not recorded counts as a miss. size may already be set by then, so
    // the caller has to go by the return value.
    return !checksum.isEmpty();
}

// Counts rows of both directions and of any state, so a download in state 3 still makes the path
// count as queued. A failed query gives false, the same as no row.
bool UserDatabase::isFileInSyncQueue(const QString &itemPath)
{
    if (itemPath.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT COUNT(id) FROM file_sync_progress WHERE item_path=:item_path"),
                   {{p(":item_path"), itemPath}})
        || !query.next())
        return false;
    return query.toInt64(0) > 0;
}

// Leaves modified untouched when no row is found or the query fails, so the caller must set a
// fallback before the call.
void UserDatabase::getUnsyncedItemModified(const QString &rid, quint32 &modified)
{
    DbStatement query = statement(__func__);
    if (query.run(QStringLiteral("SELECT last_modified FROM file_sync_progress WHERE rid=:rid LIMIT 1"), {{p(":rid"), rid}})
        && query.next())
        modified = query.toUInt32(0);
}

// condition becomes part of the SQL text, so it should be fixed text with its values in bindings.
// The caller passes its own __func__ as method, since it would name this helper here. An empty map
// can mean no rows or a failed query.
FSNodeMap UserDatabase::syncingFiles(const char *method, const QString &condition, const Bindings &bindings)
{
    FSNodeMap nodes;
    DbStatement query = statement(method);
    if (!query.run(kSelectSyncer + QStringLiteral(", block_list FROM file_sync_progress WHERE ") + condition, bindings))
        return nodes;
    while (query.next()) {
        const FSNode node = readSyncer(query, true);
        // insert() replaces the node already held for a path, so of several rows at one path the
        // last one read stays. That is why the order of the rows matters to callers.
        nodes.insert(node.item_path, node);
    }
    return nodes;
}

FSNodeMap UserDatabase::getSyncingFiles(bool download)
{
    return syncingFiles(__func__, QStringLiteral("upordown=:upordown AND state<3"), {{p(":upordown"), download ? 1 : 0}});
}

// Both bounds are included, so passing the same path twice asks for that path alone. The
// comparison is by text order, not by folder.
FSNodeMap UserDatabase::getSyncingFilesBetween(const QString &first, const QString &last, bool download)
{
    // In row order: a path's later row replaces its earlier one, as getSyncingFile chooses.
    return syncingFiles(__func__,
                        QStringLiteral("item_path>=:first AND item_path<=:last AND upordown=:upordown AND state<3 "
                                       "ORDER BY rowid"),
                        {{p(":first"), first}, {p(":last"), last}, {p(":upordown"), download ? 1 : 0}});
}

// row is written only on success; after false it still holds what the caller put there.
bool UserDatabase::getSyncingFile(const QString &itemPath, bool download, FSNode &row)
{
    DbStatement query = statement(__func__);
    if (!query.run(kSelectSyncer + QStringLiteral(", block_list FROM file_sync_progress WHERE item_path=:item_path "
                                                  "AND upordown=:upordown AND state<3 ORDER BY rowid DESC LIMIT 1"),
                   {{p(":item_path"), itemPath}, {p(":upordown"), download ? 1 : 0}})
        || !query.next())
        return false;
    row = readSyncer(query, true);
    return true;
}

// Fetches the progress row and the snapshot row with the same rid in one query. The LEFT JOIN
// keeps a download that has no snapshot row yet; snapshot is then null and the result still true.
// After false, snapshot is null and row is unchanged.
bool UserDatabase::getSyncingDownload(const QString &itemPath, FSNode &row, std::unique_ptr<FSNode> &snapshot)
{
    snapshot.reset();
    // The progress row's columns as readSyncer reads them (with its block list), then the
    // snapshot's as readMetadata does.
    static const QString text = QStringLiteral(
        "SELECT p.id, p.rid, p.prid, p.item_path, p.cache_path, p.file_size, p.file_transferred, p.file_checksum, "
        "p.file_revision, p.upordown, p.state, p.block_list, s.rid, s.prid, s.fileid, s.item_path, s.note, s.is_dir, "
        "s.file_revision, s.file_size, s.file_checksum, s.file_conflict, s.last_modified, s.file_downloaded, "
        "s.file_transferred, s.stamp_inode, s.stamp_size, s.stamp_write_ns, s.stamp_change_ns "
        "FROM file_sync_progress p LEFT JOIN last_sync_snapshort s ON s.rid=p.rid "
        "WHERE p.item_path=:item_path AND p.upordown=1 AND p.state<3 ORDER BY p.rowid DESC LIMIT 1");
    // Twelve progress columns, 0 to 11, come first, so s.rid is column 12. Adding a p column moves
    // this number.
    const int snapshotColumn = 12;
    DbStatement query = statement(__func__);
    if (!query.run(text, {{p(":item_path"), itemPath}}) || !query.next())
        return false;
    row = readSyncer(query, true);
    // s.rid tells whether the join found a row: a match needs s.rid=p.rid, which NULL never
    // satisfies, so NULL here can only mean no match.
    if (!query.isNull(snapshotColumn))
        snapshot = std::make_unique<FSNode>(readMetadata(query, snapshotColumn));
    return true;
}

QMap<QString, QString> UserDatabase::findChildrenOfProgressByItemPath(const QString &folderPath)
{
    QMap<QString, QString> children;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT rid, item_path FROM file_sync_progress WHERE item_path GLOB :pattern"),
                   {{p(":pattern"), DbPathPattern::insideFolder(folderPath)}}))
        return children;
    // Keyed by rid, so if two rows inside the folder share one, only the later read path is kept.
    while (query.next())
        children.insert(query.text(0), query.text(1));
    return children;
}

// Lists the whole table, finished rows included, with running and paused items ahead of the rest.
// Within both groups the order is that of the query. Block lists are not selected, so the nodes
// come back without them.
QList<FSNode> UserDatabase::getSyncFiles()
{
    QList<FSNode> active;
    QList<FSNode> others;
    DbStatement query = statement(__func__);
    if (!query.execDirect(kSelectSyncer + QStringLiteral(" FROM file_sync_progress")))
        return active;
    while (query.next()) {
        const FSNode node = readSyncer(query, false);
        if (node.state == FileTransferTask::Running || node.state == FileTransferTask::Paused)
            active << node;
        else
            others << node;
    }
    return active + others;
}

// Takes the downloads in state 3, which the lookups with state<3 pass over. Here the block list is
// loaded too.
QList<FSNode> UserDatabase::getVerifiedDownloads()
{
    QList<FSNode> rows;
    DbStatement query = statement(__func__);
    if (!query.execDirect(kSelectSyncer + QStringLiteral(", block_list FROM file_sync_progress WHERE upordown=1 AND state=3 "
                                                         "ORDER BY rowid")))
        return rows;
    while (query.next())
        rows << readSyncer(query, true);
    return rows;
}

// Reports failure apart from an empty result: true with no paths means that no row names a staging
// file, while false means that nothing is known. A caller that deletes files missing from this
// list must stop on false.
bool UserDatabase::getSyncerCachePaths(QStringList &paths)
{
    paths.clear();
    DbStatement query = statement(__func__);
    if (!isOpen()
        || !query.execDirect(QStringLiteral("SELECT cache_path FROM file_sync_progress WHERE COALESCE(cache_path, '')<>''")))
        return false;
    while (query.next())
        paths << query.text(0);
    return true;
}
