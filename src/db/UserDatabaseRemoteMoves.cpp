// Remote renames and moves: the snapshot, the sync progress and the unsynced items of an
// item and of everything inside it get their new paths in one transaction.

#include "UserDatabase.h"

#include "DbPathPattern.h"
#include "DbStatement.h"
#include "DbTransaction.h"

namespace {

QString p(const char *name)
{
    return QString::fromLatin1(name);
}

const QString kSnapshotTable = QStringLiteral("last_sync_snapshort");
const QString kProgressTable = QStringLiteral("file_sync_progress");

} // namespace

bool UserDatabase::dropUnsyncedRowsOfSnapshotChildren(DbStatement &query, const QString &oldPath)
{
    // The run's notes of items that the snapshot already knows inside the folder go: after the
    // rename they are known synced at their new place. A mark of the user's stays.
    return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE mark=0 AND item_path IN "
                                    "(SELECT item_path FROM last_sync_snapshort WHERE item_path GLOB :pattern)"),
                     {{p(":pattern"), DbPathPattern::insideFolder(oldPath)}});
}

bool UserDatabase::followUnsyncedMarks(DbStatement &query, const QString &oldPath, const QString &newPath,
                                       const QString &casePath)
{
    // The run's own notes follow the item, those of the item itself go (it is synced at its
    // new place). The server's rename never takes a mark of the user's away from where the
    // user made it (another item may stand there now, put there while the run went): the marks
    // of the item and inside it are copied to its new place, where its content went.
    return rewritePathsInside(query, QStringLiteral("temp_unsynced_item"), oldPath, newPath, QStringLiteral("mark=0"))
        && query.run(QStringLiteral("INSERT OR IGNORE INTO temp_unsynced_item (item_path, last_modified, mark) "
                                    "SELECT :new_path || substr(item_path, :rest), last_modified, mark "
                                    "FROM temp_unsynced_item WHERE mark>0 AND item_path GLOB :pattern"),
                     {{p(":new_path"), newPath},
                      {p(":rest"), DbPathPattern::sqlPositionAfter(oldPath)},
                      {p(":pattern"), DbPathPattern::insideFolder(oldPath)}})
        && query.run(QStringLiteral("INSERT OR IGNORE INTO temp_unsynced_item (item_path, last_modified, mark) "
                                    "SELECT :new_path, last_modified, mark FROM temp_unsynced_item "
                                    "WHERE mark>0 AND item_path=:old_path"),
                     {{p(":new_path"), newPath}, {p(":old_path"), oldPath}})
        && query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE mark=0 AND item_path IN (:old_path, :case_path)"),
                     {{p(":old_path"), oldPath}, {p(":case_path"), casePath}});
}

bool UserDatabase::rewritePathsInside(DbStatement &query, const QString &table, const QString &oldPath,
                                      const QString &newPath, const QString &rowFilter)
{
    // Every path below the old folder keeps its rest after the folder's characters; each
    // row is rewritten from its own path. The table name and the filter are fixed texts of
    // this file.
    return query.run(QStringLiteral("UPDATE %1 SET item_path = :new_path || substr(item_path, :rest) "
                                    "WHERE item_path GLOB :pattern AND (%2)")
                         .arg(table, rowFilter),
                     {{p(":new_path"), newPath},
                      {p(":rest"), DbPathPattern::sqlPositionAfter(oldPath)},
                      {p(":pattern"), DbPathPattern::insideFolder(oldPath)}});
}

bool UserDatabase::remoteMetadataRename(const QString &rid, const QString &oldItemPath, const QString &newItemPath)
{
    // An empty old path would take in every row of the three tables; the sync folder
    // itself is never renamed.
    if (oldItemPath.isEmpty() || oldItemPath == DbPathPattern::rootPath())
        return false;

    // The rows inside the folder are found inside the transaction, so rows another
    // connection adds meanwhile cannot be left behind at the old place.
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;
    DbStatement query = statement(__func__);
    // A rename that changes only the letter case also clears the note recorded under the new
    // spelling.
    const bool onlyCaseChanged = oldItemPath != newItemPath
        && oldItemPath.compare(newItemPath, Qt::CaseInsensitive) == 0;
    if (!dropUnsyncedRowsOfSnapshotChildren(query, oldItemPath)
        || !rewritePathsInside(query, kSnapshotTable, oldItemPath, newItemPath)
        || !followUnsyncedMarks(query, oldItemPath, newItemPath, onlyCaseChanged ? newItemPath : oldItemPath)
        || !rewritePathsInside(query, kProgressTable, oldItemPath, newItemPath))
        return false;
    // An item the snapshot does not know is not renamed: its children stay where they were.
    if (!query.runOnExistingRow(QStringLiteral("UPDATE last_sync_snapshort SET item_path=:item_path WHERE rid=:rid"),
                                {{p(":item_path"), newItemPath}, {p(":rid"), rid}}))
        return false;
    return transaction.commit();
}

bool UserDatabase::remoteMetadataMoveTo(const FSNode &node, const QString &newParentRid, bool keepNewPathUnsynced)
{
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;

    const QString oldPath = node.old_item_path.isEmpty() ? getItemPathByRid(node.rid) : node.old_item_path;
    if (oldPath.isEmpty() || oldPath == DbPathPattern::rootPath())
        return false;
    // The part kept is what follows the old parent's path, so the path must lie inside that
    // parent, whole names compared ("\a" does not hold "\ab\x"); otherwise the new path
    // would be made of a stranger's characters. A top-level item (no parent rid) lies
    // inside the sync folder, which holds every path.
    QString oldParentPath;
    if (!node.prid.isEmpty()) {
        oldParentPath = getItemPathByRid(node.prid);
        if (oldParentPath.isEmpty() || !oldPath.startsWith(oldParentPath + QLatin1Char('\\'))) {
            statement(__func__).logError(QStringLiteral("the item does not lie inside its recorded parent; "
                                                        "nothing was moved"));
            return false;
        }
    }
    const QString newParentPath = getItemPathByRid(newParentRid);
    // Item paths begin with "\", so exactly one separator stays between parent and name.
    const QString newPath = newParentPath + oldPath.mid(oldParentPath.size());

    DbStatement query = statement(__func__);
    // Unsynced rows inside a moved folder that the snapshot does not know stay where they
    // were recorded; the walker settles them.
    if (!dropUnsyncedRowsOfSnapshotChildren(query, oldPath)
        || !rewritePathsInside(query, kSnapshotTable, oldPath, newPath)
        || !rewritePathsInside(query, kProgressTable, oldPath, newPath))
        return false;
    // A null parent rid writes NULL (the top of the sync folder); any other value must
    // name a stored folder or the foreign key fails the move.
    if (!query.runOnExistingRow(
            QStringLiteral("UPDATE last_sync_snapshort SET item_path=:item_path, prid=:prid WHERE rid=:rid"),
            {{p(":item_path"), newPath}, {p(":prid"), newParentRid}, {p(":rid"), node.rid}}))
        return false;
    // The run's notes go; a mark of the user's stays where it was made.
    if (!query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE mark=0 AND item_path IN (:old_path, :new_path)"),
                   {{p(":old_path"), oldPath}, {p(":new_path"), keepNewPathUnsynced ? oldPath : newPath}}))
        return false;
    return transaction.commit();
}
