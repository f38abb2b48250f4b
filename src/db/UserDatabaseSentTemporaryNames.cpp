// Table sent_temporary_name: the items a sync request passed through a temporary name.

#include "UserDatabase.h"

#include "DbStatement.h"

// Upserts, deletes and lists the rows of one table, each call through a DbStatement of its own.
// INSERT OR REPLACE lets a row that collides on a unique key give way to the new one instead of
// failing the statement.
bool UserDatabase::recordSentTemporaryName(const SentTemporaryName &item)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("INSERT OR REPLACE INTO sent_temporary_name (rid, synced_path, item_path) "
                                    "VALUES (:rid, :synced_path, :item_path)"),
                     {{QStringLiteral(":rid"), item.rid},
                      {QStringLiteral(":synced_path"), item.syncedPath},
                      {QStringLiteral(":item_path"), item.itemPath}});
}

bool UserDatabase::removeSentTemporaryName(const QString &rid)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM sent_temporary_name WHERE rid=:rid"), {{QStringLiteral(":rid"), rid}});
}

QList<UserDatabase::SentTemporaryName> UserDatabase::sentTemporaryNames()
{
    QList<SentTemporaryName> items;
    DbStatement query = statement(__func__);
    // A failed select returns the same empty list as an empty table.
    if (!query.execDirect(QStringLiteral("SELECT rid, synced_path, item_path FROM sent_temporary_name")))
        return items;
    while (query.next())
        items.append({query.text(0), query.text(1), query.text(2)});
    return items;
}
