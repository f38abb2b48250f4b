// Table left_out_folder: the synced folders the walk leaves out, and from which revision on.

#include "UserDatabase.h"

#include "DbStatement.h"

// Keeps one row per rid: recording adds it with rejoined 0, the rejoined mark raises that flag and
// leaves the revision alone, and removal ends the row. The reader returns the whole table, in no
// set order.
bool UserDatabase::recordLeftOutFolder(const QString &rid, int revision)
{
    DbStatement query = statement(__func__);
    // A rid recorded again keeps its first revision and only has rejoined cleared: stored at 40
    // and recorded again at 55, it still says 40, so the changes from 41 to 55 are not lost.
    return query.run(QStringLiteral("INSERT INTO left_out_folder (rid, revision, rejoined) VALUES (:rid, :revision, 0) "
                                    "ON CONFLICT(rid) DO UPDATE SET rejoined=0"),
                     {{QStringLiteral(":rid"), rid}, {QStringLiteral(":revision"), revision}});
}

bool UserDatabase::setLeftOutFolderRejoined(const QString &rid)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("UPDATE left_out_folder SET rejoined=1 WHERE rid=:rid"),
                     {{QStringLiteral(":rid"), rid}});
}

bool UserDatabase::removeLeftOutFolder(const QString &rid)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("DELETE FROM left_out_folder WHERE rid=:rid"), {{QStringLiteral(":rid"), rid}});
}

QList<UserDatabase::LeftOutFolder> UserDatabase::leftOutFolders()
{
    QList<LeftOutFolder> folders;
    DbStatement query = statement(__func__);
    if (!query.execDirect(QStringLiteral("SELECT rid, revision, rejoined FROM left_out_folder")))
        return folders;
    while (query.next())
        folders.append({query.text(0), query.toInt(1), query.toBool(2)});
    return folders;
}
