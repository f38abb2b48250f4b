// Table parked_item: the items the remote change applier set aside under temporary names.

#include "UserDatabase.h"

#include "DbStatement.h"

// Holds at most one row per rid, so what parkedItems returns after an interrupted run is the set
// of items whose move was not seen to its end. Removing the row is what marks a move as done.
bool UserDatabase::recordParkedItem(const ParkedItem &item)
{
    DbStatement query = statement(__func__);
    // Recording a rid again replaces the whole row, so the item must bring both paths along, not
    // just the new destination.
    return query.run(QStringLiteral("INSERT OR REPLACE INTO parked_item (rid, item_path, parked_path, destination) "
                                    "VALUES (:rid, :item_path, :parked_path, :destination)"),
                     {{QStringLiteral(":rid"), item.rid},
                      {QStringLiteral(":item_path"), item.itemPath},
                      {QStringLiteral(":parked_path"), item.parkedPath},
                      {QStringLiteral(":destination"), item.destination}});
}

bool UserDatabase::removeParkedItem(const QString &rid)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM parked_item WHERE rid=:rid"), {{QStringLiteral(":rid"), rid}});
}

QList<UserDatabase::ParkedItem> UserDatabase::parkedItems()
{
    QList<ParkedItem> items;
    DbStatement query = statement(__func__);
    // An empty list can also mean that the read failed.
    if (!query.execDirect(QStringLiteral("SELECT rid, item_path, parked_path, destination FROM parked_item")))
        return items;
    while (query.next())
        items.append({query.text(0), query.text(1), query.text(2), query.text(3)});
    return items;
}
