// Table temp_unsynced_item: local changes that have not reached the server yet.

#include "UserDatabase.h"

#include "DbPathPattern.h"
#include "DbStatement.h"
#include "DbTransaction.h"
#include "UserDatabaseSchema.h"

namespace {

QString p(const char *name)
{
    return QString::fromLatin1(name);
}

// The time recorded for an item removed locally.
constexpr quint32 kRemovalMarker = 1;

} // namespace

bool UserDatabase::initializeTempUnyncedTable()
{
    // Drop and create in one transaction: no other connection sees the table missing.
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;
    DbStatement query = statement(__func__);
    if (!query.execDirect(QStringLiteral("DROP TABLE IF EXISTS %1").arg(UserDatabaseSchema::unsyncedItemTableName()))
        || !query.execDirect(UserDatabaseSchema::createUnsyncedItemTable()))
        return false;
    return transaction.commit();
}

bool UserDatabase::unintializeTempUnsyncedTable()
{
    DbStatement query = statement(__func__);
    return query.execDirect(QStringLiteral("DROP TABLE IF EXISTS %1").arg(UserDatabaseSchema::unsyncedItemTableName()));
}

bool UserDatabase::insertUnsyncedItem(const QString &itemPath, quint32 lastModified)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("INSERT OR REPLACE INTO temp_unsynced_item (item_path, last_modified) "
                                    "VALUES (:item_path, :last_modified)"),
                     {{p(":item_path"), itemPath}, {p(":last_modified"), lastModified}});
}

bool UserDatabase::updateUnsyncedItemInTransaction(const char *method, const QString &itemPath, quint32 lastModified,
                                                   int canDelete)
{
    DbStatement query = statement(method);
    if (!query.run(QStringLiteral("SELECT COUNT(item_path) FROM temp_unsynced_item WHERE item_path=:item_path"),
                   {{p(":item_path"), itemPath}})
        || !query.next())
        return false;
    const bool known = query.toInt64(0) > 0;
    query.finish();
    if (known)
        return query.run(QStringLiteral("UPDATE temp_unsynced_item SET last_modified=:last_modified WHERE item_path=:item_path"),
                         {{p(":last_modified"), lastModified}, {p(":item_path"), itemPath}});
    return query.run(QStringLiteral("INSERT OR REPLACE INTO temp_unsynced_item (item_path, last_modified, can_delete) "
                                    "VALUES (:item_path, :last_modified, :can_delete)"),
                     {{p(":item_path"), itemPath}, {p(":last_modified"), lastModified}, {p(":can_delete"), canDelete}});
}

bool UserDatabase::updateUnsyncedItem(const QString &itemPath, quint32 lastModified, int canDelete)
{
    // The count and the write in one transaction, so two threads cannot both insert. Inside
    // one already open on this connection (a caller writing many rows) they are: a savepoint
    // per item would only add two statements (a failed statement undoes itself).
    if (DbTransaction::isOpenOn(database()))
        return updateUnsyncedItemInTransaction(__func__, itemPath, lastModified, canDelete);
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive() || !updateUnsyncedItemInTransaction(__func__, itemPath, lastModified, canDelete))
        return false;
    return transaction.commit();
}

bool UserDatabase::updateUnsyncedItems(const QList<QVariantList> &items)
{
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;
    for (const QVariantList &item : items) {
        if (item.size() < 2) {
            statement(__func__).logError(QStringLiteral("an entry lacks its path or its time; nothing was written"));
            return false;
        }
        const QString itemPath = item.at(0).toString();
        const int canDelete = item.size() > 2 ? item.at(2).toInt() : 1;
        if (!updateUnsyncedItemInTransaction(__func__, itemPath, item.at(1).toUInt(), canDelete))
            return false;
        if (canDelete == 0
            && !statement(__func__).run(QStringLiteral("UPDATE temp_unsynced_item SET can_delete=0 WHERE item_path=:item_path"),
                                        {{p(":item_path"), itemPath}}))
            return false;
    }
    return transaction.commit();
}

bool UserDatabase::removeTempUnyncedItem(const QString &itemPath, quint32 lastModified, bool withChildren)
{
    QString exactPath = itemPath;
    exactPath.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    DbStatement query = statement(__func__);
    if (lastModified != 0)
        return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE item_path=:item_path AND last_modified=:last_modified"),
                         {{p(":item_path"), exactPath}, {p(":last_modified"), lastModified}});
    // An empty path has nothing inside it (its pattern would take in every row).
    if (withChildren && !itemPath.isEmpty())
        return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE (item_path=:item_path OR item_path GLOB :pattern) "
                                        "AND last_modified!=:marker"),
                         {{p(":item_path"), exactPath},
                          {p(":pattern"), DbPathPattern::insideFolder(itemPath)},
                          {p(":marker"), kRemovalMarker}});
    if (withChildren)
        return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE item_path=:item_path AND last_modified!=:marker"),
                         {{p(":item_path"), exactPath}, {p(":marker"), kRemovalMarker}});
    return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE item_path=:item_path"),
                     {{p(":item_path"), exactPath}});
}

bool UserDatabase::clearSyncedItemsInUnsyncTempTable()
{
    // One transaction: a change recorded between the two statements (can_delete 0) must
    // not be made deletable before the run that follows it has seen it.
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral(
                       "DELETE FROM temp_unsynced_item WHERE "
                       "(can_delete=1 AND EXISTS (SELECT 1 FROM last_sync_snapshort s "
                       "WHERE s.item_path=temp_unsynced_item.item_path AND s.file_conflict=0 "
                       // A folder walked by the run is synced whatever its time (one put at
                       // the place of another keeps the row's); its entries have rows of their own.
                       "AND (s.is_dir=1 OR s.last_modified>=temp_unsynced_item.last_modified))) "
                       "OR (last_modified=:marker AND NOT EXISTS (SELECT 1 FROM last_sync_snapshort s "
                       "WHERE s.item_path=temp_unsynced_item.item_path))"),
                   {{p(":marker"), kRemovalMarker}}))
        return false;
    if (!query.execDirect(QStringLiteral("UPDATE temp_unsynced_item SET can_delete=1")))
        return false;
    return transaction.commit();
}

bool UserDatabase::isItemUnsynced(const QString &itemPath, bool *ok)
{
    DbStatement query = statement(__func__);
    const bool read = query.run(QStringLiteral("SELECT 1 FROM temp_unsynced_item WHERE item_path=:item_path OR item_path GLOB :pattern LIMIT 1"),
                                {{p(":item_path"), itemPath}, {p(":pattern"), DbPathPattern::insideFolder(itemPath)}});
    // A failed read is no answer: the status of an item must never pass for "synced" then.
    if (ok)
        *ok = read;
    return read && query.next();
}

QStringList UserDatabase::getUnsyncedMetadatas()
{
    QStringList folders;
    DbStatement query = statement(__func__);
    if (!query.execDirect(QStringLiteral("SELECT item_path FROM temp_unsynced_item")))
        return folders;
    while (query.next()) {
        const QString path = query.text(0);
        const int separator = path.lastIndexOf(QLatin1Char('\\'));
        QString folder = separator < 0 ? path : path.left(separator);
        if (folder.isEmpty())
            folder = QStringLiteral("\\");
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QStringList UserDatabase::findChildrenOfUnsyncedByItemPath(const QString &folderPath)
{
    QStringList paths;
    DbStatement query = statement(__func__);
    if (!query.run(QStringLiteral("SELECT item_path FROM temp_unsynced_item WHERE item_path GLOB :pattern"),
                   {{p(":pattern"), DbPathPattern::insideFolder(folderPath)}}))
        return paths;
    while (query.next())
        paths << query.text(0);
    return paths;
}

bool UserDatabase::updateUnsyncedSubItems(const QString &newFolderPath, const QString &oldFolderPath)
{
    // An empty old folder would prefix every stored path; the sync folder itself never moves.
    if (oldFolderPath.isEmpty() || oldFolderPath == DbPathPattern::rootPath())
        return false;
    // One statement: a collision fails it whole and no row is left half moved.
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("UPDATE temp_unsynced_item SET item_path = :new_path || substr(item_path, :rest) "
                                    "WHERE item_path GLOB :pattern"),
                     {{p(":new_path"), newFolderPath},
                      {p(":rest"), DbPathPattern::sqlPositionAfter(oldFolderPath)},
                      {p(":pattern"), DbPathPattern::insideFolder(oldFolderPath)}});
}
