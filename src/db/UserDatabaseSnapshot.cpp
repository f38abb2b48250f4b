// Table last_sync_snapshort: the last state on which the sync folder and the server agreed.

#include "UserDatabase.h"

#include "DbPathPattern.h"
#include "DbConnection.h"
#include "DbStatement.h"
#include "DbTransaction.h"

#include <memory>
#include <sqlite3.h>

namespace {

// The column order that readMetadata expects.
const QString kSelectMetadata = QStringLiteral(
    "SELECT rid, prid, fileid, item_path, note, is_dir, file_revision, file_size, file_checksum, file_conflict, "
    "last_modified, file_downloaded, file_transferred, stamp_inode, stamp_size, stamp_write_ns, stamp_change_ns "
    "FROM last_sync_snapshort");

// What the walker keeps of each row; the text columns as bytes, without a round trip
// through UTF-16.
const QString kSelectWalkRow = QStringLiteral(
    "SELECT CAST(s.rid AS BLOB), CAST(s.prid AS BLOB), CAST(s.fileid AS BLOB), CAST(s.item_path AS BLOB), s.is_dir, s.file_size, "
    "s.file_conflict, s.last_modified, s.file_downloaded, "
    "(s.settled_time<>0 AND s.settled_time=s.last_modified AND s.is_dir=0), CAST(s.file_checksum AS BLOB), "
    "s.stamp_inode, s.stamp_size, s.stamp_write_ns "
    "FROM last_sync_snapshort s");

// Key columns of the base selection.
enum MetadataColumn { ColFileId = 2, ColItemPath = 3 };

QString p(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Turns the current row into a node. All positions count from first, the column that holds rid, so
// the metadata may also stand behind other columns: with first = 3 the file size is read from
// column 10. The order is that of kSelectMetadata, and the two have to change together.
FSNode UserDatabase::readMetadata(const DbStatement &query, int first)
{
    FSNode node;
    node.rid = query.text(first);
    node.prid = query.text(first + 1);
    node.fileid = query.text(first + 2);
    node.item_path = query.text(first + 3);
    node.note = query.text(first + 4);
    node.is_dir = query.toBool(first + 5);
    node.file_revision = query.toInt(first + 6);
    node.file_size = query.toInt64(first + 7);
    node.file_checksum = query.text(first + 8);
    node.file_conflict = query.toInt(first + 9);
    node.last_modified = query.toUInt32(first + 10);
    node.file_downloaded = query.toBool(first + 11);
    node.file_transferred = query.toInt64(first + 12);
    // SQLite integers are signed, so metadataBindings stores the inode as qint64 and this cast
    // turns it back. An inode above the signed range is a negative number in the table and still
    // comes back unchanged.
    node.stamp.inode = quint64(query.toInt64(first + 13));
    node.stamp.size = query.toInt64(first + 14);
    node.stamp.writeNs = query.toInt64(first + 15);
    node.stamp.changeNs = query.toInt64(first + 16);
    // The folder flag of the stamp has no column of its own; it is derived from is_dir and so has
    // to come after that field is read.
    node.stamp.isFolder = node.is_dir;
    return node;
}

namespace {

// One upsert instead of "exists? then update or insert": no other connection can slip in
// between. Never INSERT OR REPLACE, whose delete would cascade to the item's children.
// withTransferred: file_transferred is written too; otherwise an update keeps it and an
// insert takes its default 0.
QString metadataUpsert(bool withTransferred)
{
    // These three pieces fill %1, %2 and %3. Each brings its own comma, the first two in front and
    // the third behind, because it stands before the settled_time assignment. With all three empty
    // the text does not mention file_transferred.
    const QString transferredColumn = withTransferred ? QStringLiteral(", file_transferred") : QString();
    const QString transferredValue = withTransferred ? QStringLiteral(", :file_transferred") : QString();
    const QString transferredUpdate =
        withTransferred ? QStringLiteral("file_transferred=excluded.file_transferred, ") : QString();
    // In the update part a bare column name is the stored value and excluded.x the offered one,
    // and SQLite evaluates all right-hand sides before it assigns. The CASE tests therefore see
    // the old checksum although it is assigned further up. Example: stored checksum a with stamp
    // 7/10/5 (inode, size, write time), offered checksum b with the same stamp, gives stamp_inode
    // 0; offered with write time 6, inode 7 is written. IS and IS NOT compare null checksums as
    // values, where = would yield null.
    return QStringLiteral("INSERT INTO last_sync_snapshort (rid, prid, fileid, item_path, note, is_dir, file_revision, "
                          "file_size, file_checksum, file_conflict, file_downloaded, last_modified, stamp_inode, "
                          "stamp_size, stamp_write_ns, stamp_change_ns%1) VALUES (:rid, :prid, "
                          ":fileid, :item_path, :note, :is_dir, :file_revision, :file_size, :file_checksum, "
                          ":file_conflict, :file_downloaded, :last_modified, :stamp_inode, :stamp_size, :stamp_write_ns, "
                          ":stamp_change_ns%2) ON CONFLICT(rid) DO UPDATE SET "
                          "prid=excluded.prid, fileid=excluded.fileid, item_path=excluded.item_path, note=excluded.note, "
                          "is_dir=excluded.is_dir, file_revision=excluded.file_revision, file_size=excluded.file_size, "
                          "file_checksum=excluded.file_checksum, file_conflict=excluded.file_conflict, "
                          "file_downloaded=excluded.file_downloaded, last_modified=excluded.last_modified, "
                          // A stamp vouches for the content it was taken with: carried over
                          // unchanged onto a row of other content, it is known no longer.
                          "stamp_inode=CASE WHEN file_checksum IS NOT excluded.file_checksum "
                          "AND stamp_inode=excluded.stamp_inode AND stamp_size=excluded.stamp_size "
                          "AND stamp_write_ns=excluded.stamp_write_ns THEN 0 ELSE excluded.stamp_inode END, "
                          "stamp_size=excluded.stamp_size, "
                          "stamp_write_ns=excluded.stamp_write_ns, stamp_change_ns=excluded.stamp_change_ns, %3"
                          // A settled read confirmed the content facts this row had; other facts
                          // are not confirmed by it.
                          "settled_time=CASE WHEN file_size=excluded.file_size AND last_modified=excluded.last_modified "
                          "AND file_checksum IS excluded.file_checksum AND is_dir=excluded.is_dir THEN settled_time ELSE 0 END")
        .arg(transferredColumn, transferredValue, transferredUpdate);
}

// Supplies the placeholders that metadataUpsert(false) names, so a column added to that text needs
// its binding here too. The node's file_transferred is left out, since the overload that writes it
// takes the value as a separate argument. settled_time is not bound either: the statement itself
// keeps or clears it.
DbStatement::Bindings metadataBindings(const FSNode &node)
{
    return {{p(":rid"), node.rid},
            {p(":prid"), node.prid},
            {p(":fileid"), node.fileid},
            {p(":item_path"), node.item_path},
            {p(":note"), node.note},
            {p(":is_dir"), int(node.is_dir)},
            {p(":file_revision"), node.file_revision},
            {p(":file_size"), node.file_size},
            {p(":file_checksum"), node.file_checksum},
            {p(":file_conflict"), static_cast<quint32>(node.file_conflict)},
            {p(":file_downloaded"), int(node.file_downloaded)},
            {p(":last_modified"), node.last_modified},
            {p(":stamp_inode"), qint64(node.stamp.inode)},
            {p(":stamp_size"), node.stamp.size},
            {p(":stamp_write_ns"), node.stamp.writeNs},
            {p(":stamp_change_ns"), node.stamp.changeNs}};
}

} // namespace

bool UserDatabase::updateMetadata(const FSNode &node)
{
    // Built once, on the first call, and shared by later ones; the overload with a transferred
    // size holds a second text of its own.
    static const QString text = metadataUpsert(false);
    DbStatement query = statement(__func__);
    return query.run(text, metadataBindings(node));
}

bool UserDatabase::updateMetadata(const FSNode &node, qint64 transferred)
{
    static const QString text = metadataUpsert(true);
    DbStatement::Bindings bindings = metadataBindings(node);
    // The text built with true names one placeholder more than metadataBindings supplies. The
    // value comes from the argument, not from node.file_transferred.
    bindings << DbStatement::Binding{p(":file_transferred"), transferred};
    DbStatement query = statement(__func__);
    return query.run(text, bindings);
}

bool UserDatabase::updateMetadata(const QString &rid, int conflict, int downloaded, bool clearFileId, bool nextRevision)
{
    // The revision is raised inside the statement, so a concurrent writer cannot be undone.
    DbStatement query = statement(__func__);
    // The two texts differ in more than the file id: with clearFileId the id is overwritten and
    // the size kept, without it the size becomes 0 and the id is kept. Both drop settled_time, so
    // the walk no longer reads the row as confirmed.
    const QString text = clearFileId
        ? QStringLiteral("UPDATE last_sync_snapshort SET file_downloaded=:file_downloaded, file_conflict=:file_conflict, "
                         "file_revision=file_revision+:step, fileid=:fileid, settled_time=0 WHERE rid=:rid")
        : QStringLiteral("UPDATE last_sync_snapshort SET file_downloaded=:file_downloaded, file_conflict=:file_conflict, "
                         "file_revision=file_revision+:step, file_size=0, settled_time=0 WHERE rid=:rid");
    // A step of 0 leaves the revision as it is, so one text serves both cases: a stored revision 4
    // becomes 5 with nextRevision and stays 4 without.
    Bindings bindings = {{p(":file_downloaded"), downloaded},
                         {p(":file_conflict"), conflict},
                         {p(":step"), nextRevision ? 1 : 0},
                         {p(":rid"), rid}};
    // Bound just for the text that names :fileid; the other one has no such placeholder.
    if (clearFileId)
        bindings << Bindings::value_type{p(":fileid"), QStringLiteral("")};
    return query.runOnExistingRow(text, bindings);
}

bool UserDatabase::setFileTransferred(const QString &rid, qint64 transferred)
{
    if (rid.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    // settled_time is left alone, as the transferred size is not among the facts a settled read
    // confirms.
    return query.runOnExistingRow(QStringLiteral("UPDATE last_sync_snapshort SET file_transferred=:file_transferred WHERE rid=:rid"),
                     {{p(":file_transferred"), transferred}, {p(":rid"), rid}});
}

bool UserDatabase::setFileLastModified(const QString &rid, quint32 lastModified)
{
    if (rid.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    // Clearing settled_time matters even though a new time already differs from it. Settled at
    // 100, changed to 200 and later set back to 100, the row would otherwise count as confirmed
    // again without a new read.
    return query.runOnExistingRow(QStringLiteral("UPDATE last_sync_snapshort SET last_modified=:last_modified, settled_time=0 WHERE rid=:rid"),
                     {{p(":last_modified"), lastModified}, {p(":rid"), rid}});
}

bool UserDatabase::updateFileItemDownloaded(const QString &itemPath, bool downloaded)
{
    DbStatement query = statement(__func__);
    // The is_dir condition keeps a folder stored under this path from getting the flag.
    return query.run(QStringLiteral("UPDATE last_sync_snapshort SET file_downloaded=:file_downloaded "
                                    "WHERE item_path=:item_path AND is_dir=0"),
                     {{p(":file_downloaded"), int(downloaded)}, {p(":item_path"), itemPath}});
}

bool UserDatabase::updateMetaFileId(const QString &itemPath, const QString &fileId)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("UPDATE last_sync_snapshort SET fileid=:fileid WHERE item_path=:item_path"),
                     {{p(":fileid"), fileId}, {p(":item_path"), itemPath}});
}

// Swaps old file ids (the keys) for new ones (the values) in one transaction. An update that fails
// returns before commit is reached, so the swaps made up to then are not committed as a partial
// result.
bool UserDatabase::replaceMetaFileIds(const QHash<QString, QString> &idNow)
{
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;
    // One statement object serves all the updates; each turn runs the same text with other values.
    DbStatement query = statement(__func__);
    for (auto it = idNow.cbegin(); it != idNow.cend(); ++it) {
        if (!query.run(QStringLiteral("UPDATE last_sync_snapshort SET fileid=:new_id WHERE fileid=:old_id"),
                       {{p(":new_id"), it.value()}, {p(":old_id"), it.key()}}))
            return false;
    }
    return transaction.commit();
}

bool UserDatabase::removeMetadataByRid(const QString &rid, bool withChildren, bool keepUnsynced)
{
    // The path has to be fetched before the delete, because it is looked up in the very row that
    // goes.
    const QString itemPath = getItemPathByRid(rid);
    // Without a stored path there are no unsynced rows of the item; an empty path would
    // otherwise select the rows of the whole sync folder. Only the run's own notes go: a mark
    // of the user's stays for a walk to read.
    if (!keepUnsynced && !itemPath.isEmpty())
        removeRunNote(itemPath, withChildren);
    DbStatement query = statement(__func__);
    // The delete names this one rid whatever withChildren says; that flag just widens the removal
    // of the run notes above.
    return query.run(QStringLiteral("DELETE FROM last_sync_snapshort WHERE rid=:rid"), {{p(":rid"), rid}});
}

QString UserDatabase::getRidByItemPath(const QString &itemPath)
{
    // The sync folder itself, written as a single backslash, is answered like an empty path: with
    // a null string and without a query.
    if (itemPath.isEmpty() || itemPath == QLatin1String("\\"))
        return QString();
    // Exact, letter case included: "\a.txt" and "\A.txt" are two files here.
    DbStatement query = statement(__func__);
    // A failed query and a missing row both end in a null string, so the result cannot tell an
    // error from an unknown path.
    if (!query.run(QStringLiteral("SELECT rid FROM last_sync_snapshort WHERE item_path=:item_path LIMIT 1"),
                   {{p(":item_path"), itemPath}})
        || !query.next())
        return QString();
    return query.text(0);
}

QString UserDatabase::getItemPathByRid(const QString &rid)
{
    if (rid.isEmpty())
        return QString();
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT item_path FROM last_sync_snapshort WHERE rid=:rid"), {{p(":rid"), rid}})
        || !query.next())
        return QString();
    return query.text(0);
}

QString UserDatabase::getItemPathByFileId(const QString &fileId)
{
    if (fileId.isEmpty())
        return QString();
    DbStatement query = statement(__func__);
    // A file id may stand in more than one row. LIMIT 1 without an order leaves the choice among
    // them to SQLite.
    if (!query.run(QStringLiteral("SELECT item_path FROM last_sync_snapshort WHERE fileid=:fileid LIMIT 1"),
                   {{p(":fileid"), fileId}})
        || !query.next())
        return QString();
    return query.text(0);
}

// The return value tells whether the lookup could be made, found whether it had a row. An unknown
// id thus gives true with found false and leaves rid and prid as the caller passed them; an empty
// id or a failed query gives false.
bool UserDatabase::getRidPridByFileId(const QString &fileId, QString &rid, QString &prid, bool *found)
{
    if (found)
        *found = false;
    if (fileId.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT rid, prid FROM last_sync_snapshort WHERE fileid=:fileid LIMIT 1"),
                   {{p(":fileid"), fileId}}))
        return false;
    if (query.next()) {
        rid = query.text(0);
        prid = query.text(1);
        if (found)
            *found = true;
    }
    return true;
}

QString UserDatabase::getFileRevisionByRid(const QString &rid)
{
    if (rid.isEmpty())
        return QString();
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT file_revision FROM last_sync_snapshort WHERE rid=:rid"), {{p(":rid"), rid}})
        || !query.next())
        return QString();
    // Returned as text so that a stored revision 0, "0", differs from no row, which is a null
    // string.
    return QString::number(query.toInt(0));
}

bool UserDatabase::getIsDirByItemPath(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    // False stands for a file, an unknown path and a failed query alike; a caller that must tell
    // these apart has to look up the row first.
    if (!query.run(QStringLiteral("SELECT is_dir FROM last_sync_snapshort WHERE item_path=:item_path LIMIT 1"),
                   {{p(":item_path"), itemPath}})
        || !query.next())
        return false;
    return query.toBool(0);
}

bool UserDatabase::isRidExists(const QString &rid)
{
    if (rid.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT COUNT(rid) FROM last_sync_snapshort WHERE rid=:rid"), {{p(":rid"), rid}})
        || !query.next())
        return false;
    // COUNT yields one row even when nothing matches, so the number decides here and the
    // missing-row branch above is reached on errors.
    return query.toInt64(0) > 0;
}

bool UserDatabase::isFileExists(const QString &fileId)
{
    if (fileId.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT COUNT(rid) FROM last_sync_snapshort WHERE fileid=:fileid"),
                   {{p(":fileid"), fileId}})
        || !query.next())
        return false;
    return query.toInt64(0) > 0;
}

bool UserDatabase::isFileConflict(const QString &rid)
{
    DbStatement query = statement(__func__);
    // Any conflict value from 1 up counts. The download selections draw their line elsewhere, at
    // file_conflict<2.
    if (!query.run(QStringLiteral("SELECT COUNT(rid) FROM last_sync_snapshort WHERE rid=:rid AND file_conflict>=1"),
                   {{p(":rid"), rid}})
        || !query.next())
        return false;
    return query.toInt64(0) > 0;
}

bool UserDatabase::isFileFirstDownload(const QString &rid)
{
    DbStatement query = statement(__func__);
    // Both conditions must hold: not downloaded, and a file id that is NULL. A row whose id is an
    // empty text does not match IS NULL.
    if (!query.run(QStringLiteral("SELECT COUNT(rid) FROM last_sync_snapshort WHERE rid=:rid AND file_downloaded=0 "
                                  "AND fileid IS NULL"),
                   {{p(":rid"), rid}})
        || !query.next())
        return false;
    return query.toInt64(0) > 0;
}

// Looks for a row that agrees in path, checksum and time together; no such row means changed. With
// checksum c and time 100 stored, asking for c and 101 counts 0 rows and gives true, as does a
// path without any row. A failed query also reports a change, while an empty path or checksum
// reports none.
bool UserDatabase::isFileChanged(const QString &itemPath, const QString &checksum, quint32 lastModified)
{
    if (itemPath.isEmpty() || checksum.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT COUNT(rid) FROM last_sync_snapshort WHERE item_path=:item_path "
                                  "AND file_checksum=:file_checksum AND last_modified=:last_modified"),
                   {{p(":item_path"), itemPath}, {p(":file_checksum"), checksum}, {p(":last_modified"), lastModified}})
        || !query.next())
        return true;
    return query.toInt64(0) == 0;
}

bool UserDatabase::getMetadataByrid(const QString &rid, std::unique_ptr<FSNode> &node)
{
    // Emptied first, so that after a failed lookup the caller does not go on with the node of an
    // earlier call.
    node.reset();
    DbStatement query = statement(__func__);
    if (!query.run(kSelectMetadata + QStringLiteral(" WHERE rid=:rid"), {{p(":rid"), rid}}) || !query.next())
        return false;
    node = std::make_unique<FSNode>(readMetadata(query));
    return true;
}

bool UserDatabase::getMetadataByItemPath(const QString &itemPath, std::unique_ptr<FSNode> &node)
{
    const QString rid = getRidByItemPath(itemPath);
    if (rid.isEmpty())
        return false;
    return getMetadataByrid(rid, node);
}

// Shared by the selections that return a map. The condition is appended straight to the base
// select, so it has to begin with a space; keyColumn is a position in that select, ColFileId or
// ColItemPath. A failed query gives an empty map.
FSNodeMap UserDatabase::metadataMap(const char *method, const QString &condition, const Bindings &bindings, int keyColumn)
{
    FSNodeMap nodes;
    DbStatement query = statement(method);
    if (!query.run(kSelectMetadata + condition, bindings))
        return nodes;
    while (query.next()) {
        // Rows without a file id share the key "" (null and empty alike).
        const QString key = query.text(keyColumn);
        nodes.insert(key.isNull() ? QStringLiteral("") : key, readMetadata(query));
    }
    return nodes;
}

FSNodeMap UserDatabase::getMetadatas()
{
    return metadataMap(__func__, QString(), {}, ColFileId);
}

FSNodeMap UserDatabase::getLastSyncSnapshortMetadatas(int kind)
{
    // The two kinds overlap: a file not yet downloaded with file_conflict 1 is in both, one with 2
    // just in kind 1. Kind 1 also takes folders and downloaded files. Other values select nothing.
    if (kind == 0)
        return metadataMap(__func__, QStringLiteral(" WHERE is_dir=0 AND file_downloaded=0 AND file_conflict<2"), {},
                           ColItemPath);
    if (kind == 1)
        return metadataMap(__func__, QStringLiteral(" WHERE file_conflict>0"), {}, ColItemPath);
    return FSNodeMap();
}

// Returns one page and puts the path to continue from into last. With files a, b, c and limit 2, a
// null start gives a and b with last = b, the next call gives c with last = c, and the one after
// gives no rows and a null last. Since null also means the beginning, a caller has to stop there
// instead of passing it on.
FSNodeMap UserDatabase::getFilesToDownloadAfter(const QString &afterItemPath, int limit, QString &last)
{
    FSNodeMap nodes;
    QString lastRead;
    DbStatement query = statement(__func__);
    // Along the path index: each page goes on where the last one ended, also when rows of
    // the pages before were removed meanwhile.
    const QString filter = QStringLiteral(" WHERE is_dir=0 AND file_downloaded=0 AND file_conflict<2");
    const QString order = QStringLiteral(" ORDER BY item_path LIMIT :limit");
    // The first page leaves the path condition out, because in SQL a comparison with NULL is not
    // true for any row and would select nothing.
    const bool first = afterItemPath.isNull();
    if (query.run(kSelectMetadata + filter + (first ? QString() : QStringLiteral(" AND item_path>:after")) + order,
                  first ? DbStatement::Bindings{{p(":limit"), limit}}
                        : DbStatement::Bindings{{p(":after"), afterItemPath}, {p(":limit"), limit}})) {
        while (query.next()) {
            FSNode node = readMetadata(query);
            // Taken in the order of the query, not from the map's keys: the next page is cut by
            // SQLite's comparison, so the last path has to be the last one by that same order.
            lastRead = node.item_path;
            nodes.insert(node.item_path, std::move(node));
        }
    }
    // Set only now: afterItemPath may be the same string.
    last = lastRead;
    return nodes;
}

// An empty id asks for the top level, the rows without a parent. Otherwise the direct children of
// the folder are returned; IN is used since several rows can carry the same file id.
FSNodeMap UserDatabase::getMetadatasByFileId(const QString &folderFileId)
{
    if (folderFileId.isEmpty())
        return metadataMap(__func__, QStringLiteral(" WHERE prid IS NULL"), {}, ColFileId);
    return metadataMap(__func__,
                       QStringLiteral(" WHERE prid IN (SELECT rid FROM last_sync_snapshort WHERE fileid=:fileid)"),
                       {{p(":fileid"), folderFileId}}, ColFileId);
}

QList<FSNode> UserDatabase::findChildrenByItemPath(const QString &folderPath)
{
    QList<FSNode> nodes;
    DbStatement query = statement(__func__);
    // GLOB respects letter case, where LIKE by default ignores it for ASCII letters. This matches
    // getRidByItemPath, for which paths that differ in case are different items.
    if (!query.run(kSelectMetadata + QStringLiteral(" WHERE item_path GLOB :pattern"),
                   {{p(":pattern"), DbPathPattern::insideFolder(folderPath)}}))
        return nodes;
    while (query.next())
        nodes << readMetadata(query);
    return nodes;
}

// The handle is borrowed from the open connection, so callers must not close it. Without one the
// error is logged under the caller's name and null returned, which each caller has to check.
sqlite3 *UserDatabase::sqliteHandle(const char *method) const
{
    if (sqlite3 *handle = DbConnection::handleOf(database()))
        return handle;
    statement(method).logError(QStringLiteral("no SQLite connection"));
    return nullptr;
}

// Prepares the lookup once so that many paths can be resolved without parsing the text again. If
// there is no handle or the prepare fails, the object stays usable and operator() goes through
// getRidByItemPath. It must be destroyed before the connection is closed, as it holds a statement
// on it.
UserDatabase::RidByItemPath::RidByItemPath(UserDatabase &database)
    : _database(database)
{
    if (sqlite3 *db = database.sqliteHandle("RidByItemPath")) {
        static const char text[] = "SELECT rid FROM last_sync_snapshort WHERE item_path=?1 LIMIT 1";
        // The length leaves out the terminating zero. The persistent flag tells SQLite that the
        // statement will be kept for a long time and used often.
        if (sqlite3_prepare_v3(db, text, sizeof text - 1, SQLITE_PREPARE_PERSISTENT, &_statement, nullptr) != SQLITE_OK) {
            database.statement("RidByItemPath").logError(QString::fromUtf8(sqlite3_errmsg(db)));
            _statement = nullptr;
        }
    }
}

UserDatabase::RidByItemPath::~RidByItemPath()
{
    // Finalizing a null statement does nothing, so a failed prepare needs no check here.
    sqlite3_finalize(_statement);
}

QString UserDatabase::RidByItemPath::operator()(const QString &itemPath)
{
    if (!_statement)
        return _database.getRidByItemPath(itemPath);
    // The same exceptions as in getRidByItemPath, so that the prepared way and the fallback answer
    // alike.
    if (itemPath.isEmpty() || itemPath == QLatin1String("\\"))
        return QString();
    const QByteArray path = itemPath.toUtf8();
    QString rid;
    // SQLITE_STATIC makes SQLite read the bytes of path in place without a copy, so path has to
    // live until the bindings are cleared below.
    if (sqlite3_bind_text(_statement, 1, path.constData(), path.size(), SQLITE_STATIC) == SQLITE_OK
        && sqlite3_step(_statement) == SQLITE_ROW) {
        // Copied into the string before the reset, which ends the life of the column's memory.
        rid = QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(_statement, 0)),
                                sqlite3_column_bytes(_statement, 0));
    }
    // Runs after a hit, a miss and an error alike. Without the reset the next bind would be
    // refused and the read would stay open; clearing the bindings then drops the pointer into path
    // before that array is destroyed.
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
    return rid;
}

// Prepares the walk select with the given condition, binds the values by name, and calls visit
// once per row. Conditions refer to the table by its alias s. The visitor has no way to end the
// walk early, and what it wants to keep beyond its call it must copy where the row just points
// into SQLite's memory.
bool UserDatabase::visitWalkRowsWhere(const char *method, const QString &condition, const Bindings &bindings,
                                      const WalkRowVisitor &visit)
{
    // Straight through SQLite on the connection's own handle: a walk reads every row, and the
    // driver's values (a QVariant per column) cost more than the walk's own work per row.
    DbStatement log = statement(method);
    sqlite3 *db = sqliteHandle(method);
    if (!db)
        return false;
    sqlite3_stmt *query = nullptr;
    const QByteArray text = (kSelectWalkRow + condition).toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), text.size(), &query, nullptr) != SQLITE_OK) {
        log.logError(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    // Owns the statement from here on, so each return below, early or late, finalizes it.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalizer(query, sqlite3_finalize);
    for (const Bindings::value_type &binding : bindings) {
        // Values are bound as UTF-8 text whatever type they had, which suits the file ids passed
        // by the callers here.
        const QByteArray value = binding.second.toString().toUtf8();
        const int index = sqlite3_bind_parameter_index(query, binding.first.toUtf8().constData());
        // Index 0 means the text has no placeholder of that name. SQLITE_TRANSIENT makes SQLite
        // take a copy, needed because value ends with this turn of the loop while the statement
        // runs later.
        if (index == 0 || sqlite3_bind_text(query, index, value.constData(), value.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
            log.logError(QStringLiteral("cannot bind %1").arg(binding.first));
            return false;
        }
    }
    // rid and item path are kept by the visitor; prid and file id only looked at (no copy).
    const auto bytes = [query](int column) {
        // SQLite returns a null pointer for NULL and for a blob of length zero, so both become an
        // empty array.
        const char *data = static_cast<const char *>(sqlite3_column_blob(query, column));
        return data ? QByteArray(data, sqlite3_column_bytes(query, column)) : QByteArray();
    };
    const auto view = [query](int column) {
        // Points into SQLite's memory, which is valid until the next step or the finalize. This
        // holds for prid, file id and checksum.
        const char *data = static_cast<const char *>(sqlite3_column_blob(query, column));
        return data ? QByteArray::fromRawData(data, sqlite3_column_bytes(query, column)) : QByteArray();
    };
    // One object is reused for all rows. The change time of the stamp is not among the selected
    // columns and is not filled in.
    WalkRow row;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(query)) == SQLITE_ROW) {
        row.rid = bytes(0);
        // Read separately because an empty prid and a NULL one look the same as bytes. The cast in
        // the select keeps NULL as NULL, so the type still shows it.
        row.pridIsNull = sqlite3_column_type(query, 1) == SQLITE_NULL;
        row.prid = view(1);
        row.fileId = view(2);
        row.itemPath = bytes(3);
        row.isDir = sqlite3_column_int(query, 4) != 0;
        row.size = sqlite3_column_int64(query, 5);
        row.conflict = sqlite3_column_int(query, 6);
        // Fetched as 64 bits and then narrowed, so a time above 2147483647, the end of a signed
        // int, keeps its value.
        row.lastModified = quint32(sqlite3_column_int64(query, 7));
        row.downloaded = sqlite3_column_int(query, 8) != 0;
        // Computed by the select: a file whose settled_time is not 0 and equals last_modified.
        // Times 100 and 100 give true, 100 and 200 false, and 0 and 0 false as well.
        row.confirmed = sqlite3_column_int(query, 9) != 0;
        row.checksum = view(10);
        row.stamp.inode = quint64(sqlite3_column_int64(query, 11));
        row.stamp.size = sqlite3_column_int64(query, 12);
        row.stamp.writeNs = sqlite3_column_int64(query, 13);
        row.stamp.isFolder = row.isDir;
        visit(row);
    }
    // The loop also ends on an error, and by then earlier rows have been visited. False therefore
    // means that the walk may be incomplete, not that nothing was seen.
    if (result != SQLITE_DONE) {
        log.logError(QString::fromUtf8(sqlite3_errmsg(db)));
        return false;
    }
    return true;
}

bool UserDatabase::visitWalkRows(const WalkRowVisitor &visit)
{
    return visitWalkRowsWhere(__func__, QString(), {}, visit);
}

qint64 UserDatabase::countWalkRows()
{
    DbStatement query = statement(__func__);
    // Counts the table without a condition, like visitWalkRows. A failed query gives 0, the same
    // as an empty table.
    if (!query.execDirect(QStringLiteral("SELECT COUNT(*) FROM last_sync_snapshort")) || !query.next())
        return 0;
    return query.toInt64(0);
}

bool UserDatabase::visitWalkRowsByFolderFileId(const QString &folderFileId, const WalkRowVisitor &visit)
{
    // Reads an empty id as the top level, the same selection as in getMetadatasByFileId.
    if (folderFileId.isEmpty())
        return visitWalkRowsWhere(__func__, QStringLiteral(" WHERE s.prid IS NULL"), {}, visit);
    return visitWalkRowsWhere(
        __func__, QStringLiteral(" WHERE s.prid IN (SELECT rid FROM last_sync_snapshort WHERE fileid=:fileid)"),
        {{p(":fileid"), folderFileId}}, visit);
}

bool UserDatabase::visitWalkRowsByFileIds(const QStringList &fileIds, const WalkRowVisitor &visit)
{
    // No ids means no rows, which is a success; the query is not even prepared.
    if (fileIds.isEmpty())
        return true;
    QStringList placeholders;
    Bindings bindings;
    // Builds one placeholder per id: two ids give IN (:id0,:id1) with both values bound by these
    // names. An id listed twice still yields its rows once, since IN tests membership. More ids
    // than SQLite allows variables in a statement make the prepare fail, and the call returns
    // false.
    for (int index = 0; index < fileIds.size(); ++index) {
        placeholders << QStringLiteral(":id%1").arg(index);
        bindings << Bindings::value_type{placeholders.last(), fileIds.at(index)};
    }
    // Ordered as the file id index holds them: the rows of one id in table order.
    return visitWalkRowsWhere(
        __func__,
        QStringLiteral(" WHERE s.fileid IN (%1) ORDER BY s.fileid, s.rowid").arg(placeholders.join(QLatin1Char(','))),
        bindings, visit);
}

bool UserDatabase::requireContentRead(const QString &itemPath)
{
    DbStatement query = statement(__func__);
    // Withdraws both proofs that the stored content is still current: the stamp, by the inode 0
    // that the upsert also uses for an unknown one, and the settled mark. Checksum, size and time
    // stay for comparison.
    return query.run(QStringLiteral("UPDATE last_sync_snapshort SET stamp_inode=0, settled_time=0 "
                                    "WHERE item_path=:item_path AND is_dir=0"),
                     {{p(":item_path"), itemPath}});
}

bool UserDatabase::setMetadataSettled(const QString &rid, qint64 size, quint32 lastModified, const QString &checksum,
                                      const LocalItemStamp &stamp)
{
    // A time of 0 cannot be settled, because settled_time 0 is the mark for not settled and the
    // walk select tests for it.
    if (rid.isEmpty() || lastModified == 0 || checksum.isEmpty())
        return false;
    DbStatement query = statement(__func__);
    // A null stamp leaves the four stored stamp columns as they are instead of overwriting them.
    const QString stampColumns = stamp.isNull()
        ? QString()
        : QStringLiteral(", stamp_inode=:stamp_inode, stamp_size=:stamp_size, stamp_write_ns=:stamp_write_ns, "
                         "stamp_change_ns=:stamp_change_ns");
    // settled_time gets the same value as last_modified; the walk select reads exactly this
    // equality as confirmed.
    Bindings bindings{{p(":rid"), rid},
                      {p(":file_size"), size},
                      {p(":last_modified"), lastModified},
                      {p(":settled_time"), lastModified},
                      {p(":file_checksum"), checksum}};
    if (!stamp.isNull()) {
        bindings << Bindings::value_type{p(":stamp_inode"), qint64(stamp.inode)}
                 << Bindings::value_type{p(":stamp_size"), stamp.size}
                 << Bindings::value_type{p(":stamp_write_ns"), stamp.writeNs}
                 << Bindings::value_type{p(":stamp_change_ns"), stamp.changeNs};
    }
    // The conditions repeat the facts that were read, so a row changed in the meantime is not
    // settled by mistake: with size 10 stored and 12 passed, no row matches and nothing is
    // written.
    return query.run(QStringLiteral("UPDATE last_sync_snapshort SET settled_time=:settled_time%1 WHERE rid=:rid "
                                    "AND is_dir=0 AND file_size=:file_size AND last_modified=:last_modified "
                                    "AND file_checksum=:file_checksum")
                         .arg(stampColumns),
                     bindings);
}
