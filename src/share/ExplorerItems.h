#pragma once

#include <QStringList>

// The items the file manager hands to the share and send dialogs, sorted for a request: the
// server ids of folders and of files, and the names of the items that cannot go. The file
// manager sends two parallel lists, a server id (empty for an item not synced yet) per item
// path relative to the sync folder ("\a\b", the stored form).
struct ExplorerItems
{
    QStringList fileIds;
    QStringList folderIds;
    QStringList unsyncedNames; // no server id yet
    QStringList outsideNames;  // the path leaves the sync folder

    bool hasRefusals() const { return !unsyncedNames.isEmpty() || !outsideNames.isEmpty(); }
    // One text naming the refused items, each group below its heading ("…：\n" included);
    // empty when none is refused.
    QString refusalText(const QString &unsyncedHeading, const QString &outsideHeading) const;
};

// Sorts the positions present in both lists. A folder is what the local file system reports
// as a directory under the current user's sync folder; anything else, also an item whose local
// copy is gone, is a file.
ExplorerItems gAppSortExplorerItems(const QStringList &ids, const QStringList &itemPaths);
