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
        || !query.execDirect(QStringLiteral("DROP TABLE IF EXISTS %1").arg(UserDatabaseSchema::unsyncedMarkCounterTableName()))
        || !query.execDirect(UserDatabaseSchema::createUnsyncedItemTable())
        || !query.execDirect(UserDatabaseSchema::createUnsyncedMarkCounterTable())
        || !query.execDirect(QStringLiteral("INSERT INTO temp_unsynced_mark (value) VALUES (0)")))
        return false;
    return transaction.commit();
}

bool UserDatabase::unintializeTempUnsyncedTable()
{
    DbStatement query = statement(__func__);
    return query.execDirect(QStringLiteral("DROP TABLE IF EXISTS %1").arg(UserDatabaseSchema::unsyncedItemTableName()))
        && query.execDirect(QStringLiteral("DROP TABLE IF EXISTS %1").arg(UserDatabaseSchema::unsyncedMarkCounterTableName()));
}

qint64 UserDatabase::takeUnsyncedMarkNumber(const char *method)
{
    // Inside the caller's transaction: no other connection reads the new number before the
    // mark that carries it is committed, so a walk that noted the counter before it never
    // takes the mark for one it has read.
    DbStatement query = statement(method);
    if (!query.execDirect(QStringLiteral("UPDATE temp_unsynced_mark SET value=value+1"))
        || !query.execDirect(QStringLiteral("SELECT value FROM temp_unsynced_mark")) || !query.next())
        return -1;
    return query.toInt64(0);
}

qint64 UserDatabase::unsyncedMarkCounter()
{
    DbStatement query = statement(__func__);
    // Unreadable: 0 lets the end of a run settle its own notes only.
    if (!query.execDirect(QStringLiteral("SELECT value FROM temp_unsynced_mark")) || !query.next())
        return 0;
    return query.toInt64(0);
}

bool UserDatabase::insertUnsyncedItem(const QString &itemPath, quint32 lastModified)
{
    DbTransaction transaction = this->transaction(__func__);
    if (!transaction.isActive())
        return false;
    const qint64 number = takeUnsyncedMarkNumber(__func__);
    DbStatement query = statement(__func__);
    return number > 0
        && query.run(QStringLiteral("INSERT OR REPLACE INTO temp_unsynced_item (item_path, last_modified, mark) "
                                    "VALUES (:item_path, :last_modified, :number)"),
                     {{p(":item_path"), itemPath}, {p(":last_modified"), lastModified}, {p(":number"), number}})
        && transaction.commit();
}

bool UserDatabase::updateUnsyncedItemInTransaction(const char *method, const QString &itemPath, quint32 lastModified,
                                                   qint64 number)
{
    DbStatement query = statement(method);
    if (!query.run(QStringLiteral("SELECT COUNT(item_path) FROM temp_unsynced_item WHERE item_path=:item_path"),
                   {{p(":item_path"), itemPath}})
        || !query.next())
        return false;
    const bool known = query.toInt64(0) > 0;
    query.finish();
    // A run's note (number 0) leaves the number of a mark there as it is.
    if (known)
        return query.run(QStringLiteral("UPDATE temp_unsynced_item SET last_modified=:last_modified, "
                                        "mark=CASE WHEN :number>0 THEN :number ELSE mark END WHERE item_path=:item_path"),
                         {{p(":last_modified"), lastModified}, {p(":number"), number}, {p(":item_path"), itemPath}});
    return query.run(QStringLiteral("INSERT OR REPLACE INTO temp_unsynced_item (item_path, last_modified, mark) "
                                    "VALUES (:item_path, :last_modified, :number)"),
                     {{p(":item_path"), itemPath}, {p(":last_modified"), lastModified}, {p(":number"), number}});
}

bool UserDatabase::updateUnsyncedItem(const QString &itemPath, quint32 lastModified, int kind)
{
    return updateUnsyncedItems({QVariantList{itemPath, lastModified, kind}});
}

bool UserDatabase::updateUnsyncedItems(const QList<QVariantList> &items)
{
    // The count and the write in one transaction, so two threads cannot both insert. Inside
    // one already open on this connection (a caller writing many rows) they are: a savepoint
    // per item would only add two statements (a failed statement undoes itself).
    if (DbTransaction::isOpenOn(database()))
        return writeUnsyncedItems(items);
    DbTransaction transaction = this->transaction(__func__);
    return transaction.isActive() && writeUnsyncedItems(items) && transaction.commit();
}

bool UserDatabase::writeUnsyncedItems(const QList<QVariantList> &items)
{
    // One number for the whole batch: its changes were recorded together.
    qint64 number = 0;
    for (const QVariantList &item : items) {
        if (item.size() < 2) {
            statement(__func__).logError(QStringLiteral("an entry lacks its path or its time; nothing was written"));
            return false;
        }
        const int kind = item.size() > 2 ? item.at(2).toInt() : RunNote;
        if (kind == FreshMark && number == 0 && (number = takeUnsyncedMarkNumber(__func__)) < 0)
            return false;
        if (!updateUnsyncedItemInTransaction(__func__, item.at(0).toString(), item.at(1).toUInt(),
                                             kind == FreshMark ? number : 0))
            return false;
    }
    return true;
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

bool UserDatabase::removeRunNote(const QString &itemPath, bool withChildren)
{
    DbStatement query = statement(__func__);
    // An empty path has nothing inside it (its pattern would take in every row). With the
    // children, removal markers stay, as removeTempUnyncedItem keeps them.
    if (withChildren && !itemPath.isEmpty())
        return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE mark=0 AND last_modified!=:marker "
                                        "AND (item_path=:item_path OR item_path GLOB :pattern)"),
                         {{p(":item_path"), itemPath},
                          {p(":pattern"), DbPathPattern::insideFolder(itemPath)},
                          {p(":marker"), kRemovalMarker}});
    return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE mark=0 AND item_path=:item_path"),
                     {{p(":item_path"), itemPath}});
}

bool UserDatabase::clearSyncedItemsInUnsyncTempTable(qint64 walkedUpTo)
{
    // Settled: what the run's walk read, being recorded before it began (its number at or
    // below the counter the walk noted), and the run's own notes. Not the time of a row: a
    // renamed file keeps its older write time. A conflict stays until the user resolves it.
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM temp_unsynced_item WHERE mark<=:walked AND NOT EXISTS "
                                    "(SELECT 1 FROM last_sync_snapshort s WHERE s.item_path=temp_unsynced_item.item_path "
                                    "AND s.file_conflict!=0)"),
                     {{p(":walked"), walkedUpTo}});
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
