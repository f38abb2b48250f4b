#pragma once

#include <QString>
#include <QVariant>

// One entry of the server's change set, read once from the sync reply (RemoteChangeSet): the
// entry's own fields and those of its "file" or "folder" object that the remote change
// applier reads, nothing else. A change set may list tens of thousands of entries (every
// upload of the client itself among them): this is what stays of each while the applier runs.
struct RemoteChange
{
    // The item's "remote_id" (empty when the object has none, see hasRid).
    QString rid;
    // The item's "parent_remote_id" as sent (the sync disk's id for a top-level item).
    QString prid;
    // "sync_type" is "folder" (otherwise "file"; entries of other types are not kept).
    bool isFolder = false;
    // "add", "modify", "update", "delete" (anything else is ignored).
    QString syncAction;
    // A folder whose content must be looked up; for a known item, an "add" is an update.
    bool syncActionType = false;

    // Of the "file" or "folder" object: which keys it holds (an update without its place and
    // name is incomplete), and the values, converted as the reply's QVariant forms would be.
    bool hasRid = false;
    bool hasPrid = false;
    bool hasName = false;
    QString name;
    QString extType;
    QString note;
    QString folderLocalId;
    QString createdTimestamp;
    QVariant fileVersion;
    QVariant size;
    QVariant uploadState;

    bool isDeletion() const;
    // The item's name as it is named here: a file's carries its extension, which the server
    // keeps apart.
    QString fullName() const;
};
