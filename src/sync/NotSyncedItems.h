#pragma once

#include "LoggedFailures.h"

#include <QHash>
#include <QString>

class FoldersLeftOutRecord;
class LeftOutFolders;

// The items of the sync folder that the sync cannot take, each with its row in the sync log
// saying why (a name the server cannot hold, a further name of a file, a file without a
// suffix, a folder left out, a file that may not be read), by the item path of their folder,
// then by their own. Kept from walk to walk, since a walk of a few folders lists only those:
// what a folder listed anew held is counted again, and an item gone, or not met again where
// the walk listed its folder, goes with its row. Walker thread.
class NotSyncedItems
{
public:
    explicit NotSyncedItems(const QString &rootPath);

    // As a walk begins; a whole walk lists every folder anew: those not met again are gone.
    void beginWalk(bool fullWalk);
    // Counts the item, and writes the failure row that says why it is not synced unless the
    // log holds it (LoggedFailures::Row). folderItemPath: the item's folder where its name
    // holds "\" (which the item path cannot tell).
    void log(LoggedFailures &failures, const QString &itemPath, bool isDir, const QString &reason,
             const QString &folderItemPath = QString(), LoggedFailures::Row row = LoggedFailures::Row::Once);
    // The item logged is a synced folder left out (its server id): should it go from here,
    // its row says that the server keeps it (settle).
    void setSyncedFolder(const QString &itemPath, const QString &rid);
    // The folder was listed anew: what it held that the sync cannot take is counted again.
    void forgetIn(const QString &folderItemPath);
    // The walk found the known folder at another path: what it holds that the sync cannot take,
    // and those items' rows, follow it.
    void follow(LoggedFailures &failures, const QString &oldFolderItemPath, const QString &newFolderItemPath);
    // Drops the items that are gone, and the rows of those the walk did not meet again; answers
    // how many items are left not synced.
    int settle(LoggedFailures &failures, FoldersLeftOutRecord &foldersLeftOut, const LeftOutFolders &leftOut);
    // A stopped walk: what it had forgotten is counted as before.
    void restore();

private:
    // An item the sync cannot take, with its row's reason; where the item path cannot tell
    // (a name holding "\"), its folder and local path say where it is.
    struct Item
    {
        QString folderItemPath;
        QString localPath;
        QString reason;
        // A synced folder left out: its server id.
        QString rid;
    };
    using Items = QHash<QString, Item>;

    // Whether the item is a folder left out as another sync folder that holds its hidden
    // folder no longer.
    static bool isSyncedAgain(const Item &item, const LeftOutFolders &leftOut);

    const QString _rootPath;
    QHash<QString, Items> _byFolder;
    // During a walk: those of the folders it listed anew as they were before it, by item path.
    Items _before;
};
