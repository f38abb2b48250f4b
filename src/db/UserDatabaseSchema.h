#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The schema texts of the per-user database "vek.db".
class UserDatabaseSchema
{
public:
    struct Table
    {
        QString name;
        QString createStatement;
    };
    // A column that older versions of the file lack, added when missing.
    struct ColumnUpgrade
    {
        QString table;
        QString column;
        bool asText;
        int defaultValue;
    };
    struct Index
    {
        QString name;
        QString createStatement;
    };

    // The eleven tables in creation order.
    static const QList<Table> &tables();
    // Applied in this order after the tables exist.
    static const QList<ColumnUpgrade> &columnUpgrades();
    // Indexes on the columns that lookups and the snapshot's cascading delete search by;
    // without them every lookup by path and every removed folder row scans the table.
    static const QList<Index> &indexes();

    // The table of the snapshot's server revision; a file that lacks it is of an older
    // version (or new), and gets it with the revision of the options beside it (see
    // UserDatabase::takeOverRevisionOfOptions).
    static QString revisionTableName();

    // The unsynced-items table: created anew at every start of the local services.
    static QString unsyncedItemTableName();
    static QString createUnsyncedItemTable();
    // Its counter: one row, the number of the newest mark; it only grows while the table lives.
    static QString unsyncedMarkCounterTableName();
    static QString createUnsyncedMarkCounterTable();
};
