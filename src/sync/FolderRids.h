#pragma once

#include <QHash>
#include <QString>

class UserDatabase;

// The server ids of folders by item path, each looked up once for the items of one pass (its
// file id read from the folder and the snapshot row of that id): nothing a pass does to the
// items in them changes a folder's row or file id, and the items of a folder share its id.
class FolderRids
{
public:
    FolderRids(UserDatabase &database, const QString &syncDirPath);

    // The server id of the folder a new item goes to, as its folder's row has it now: none at
    // the top; prid (the one the walk or run found) only where the folder's row gives none.
    QString pridOfNewItem(const QString &itemPath, const QString &prid);

private:
    QString ridOfFolder(const QString &itemPath);

    UserDatabase &_database;
    QString _syncDirPath;
    QHash<QString, QString> _rids;
};
