#pragma once

#include <QString>
#include <QtGlobal>

// What an activity record names: the folder or file a circle member changed, or the folder
// someone shared with one user. Records kept from before objects were recorded name none.
struct DevDynamicObject
{
    int objType = 0;          // 0 none, 1 a folder, 2 a file
    qint64 objId = 0;
    QString objName;
    int diskType = 2;         // 2 a circle's disk, 1 a share
    qint64 fileSize = 0;
    qint64 targetUserId = 0;  // the user a share was made for; 0 for a circle's record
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
