#include "LocalItemRemoval.h"

#include "FileSystemHelpers.h"
#include "UserDatabase.h"

#include <memory>

bool gAppRemoveLocalPath(const QString &path, const QString &rid)
{
    if (rid.isEmpty())
        return gAppRemoveLocalPathIfSame(path, QString());
    UserDatabase database;
    return gAppRemoveLocalPath(path, rid, database);
}

bool gAppRemoveLocalPath(const QString &path, const QString &rid, UserDatabase &database)
{
    std::unique_ptr<FSNode> recorded;
    if (!rid.isEmpty())
        database.getMetadataByrid(rid, recorded);
    return gAppRemoveLocalPathIfSame(path, recorded ? recorded->fileid : QString());
}
