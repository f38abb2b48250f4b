#pragma once

#include <QString>
#include <QtGlobal>

// What an activity record names: the folder or file a circle member changed, or the file or
// folder someone shared with one user. Records kept from before objects were recorded name none.
struct DevDynamicObject
{
    enum Type { NoObject = 0, Folder = 1, File = 2 };
    enum DiskType { SharedDisk = 1, CircleDisk = 2 };

    int objType = NoObject;
    qint64 objId = 0;
    QString objName;
    int diskType = CircleDisk;
    qint64 fileSize = 0;
    qint64 targetUserId = 0;  // the user a share was made for; 0 for a circle's record

    // An item of a circle's disk (a folder's size is not recorded).
    static DevDynamicObject item(bool isFolder, qint64 id, const QString &name, qint64 size = 0)
    {
        DevDynamicObject object;
        object.objType = isFolder ? Folder : File;
        object.objId = id;
        object.objName = name;
        object.fileSize = isFolder ? 0 : size;
        return object;
    }
    // A folder shared with one user.
    static DevDynamicObject share(qint64 folderId, const QString &name, qint64 targetUserId)
    {
        return shareItem(true, folderId, name, 0, targetUserId);
    }
    // A file or folder shared with one user.
    static DevDynamicObject shareItem(bool isFolder, qint64 id, const QString &name, qint64 size, qint64 targetUserId)
    {
        DevDynamicObject object = item(isFolder, id, name, size);
        object.diskType = SharedDisk;
        object.targetUserId = targetUserId;
        return object;
    }
};

// One activity record as the feed reads it, with who made it.
struct DevDynamic
{
    qint64 id = 0;
    qint64 companyId = 0;
    qint64 circleId = 0;
    qint64 userId = 0;
    QString userName;
    QString userPhoto; // the maker's photo stamp; empty when he has none
    QString content;
    QString created;   // "yyyy-MM-dd hh:mm:ss"
    DevDynamicObject object;
};
