#pragma once

#include <QString>
#include <QVariantMap>

// A change of the server's change set that is not a deletion, kept by value from the first
// pass of the remote change applier for the second (all fields copied from the entry).
struct RemoteChange
{
    // The item's "remote_id".
    QString rid;
    // The item's "parent_remote_id" as sent (the sync disk's id for a top-level item).
    QString prid;
    // "sync_type" is "folder".
    bool isFolder = false;
    // "add", "modify", "update" (anything else is ignored).
    QString syncAction;
    // A folder whose content must be looked up; for a known item, an "add" is an update.
    bool syncActionType = false;
    // The whole "file" or "folder" object of the entry.
    QVariantMap item;
};
