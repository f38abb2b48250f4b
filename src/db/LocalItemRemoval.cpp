#include "LocalItemRemoval.h"

#include "FileSystemHelpers.h"
#include "UserDatabase.h"

#include <QFileInfo>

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
    // A row without a file id is a server item that never existed here: whatever lies at
    // its path now was made locally and must survive the server's delete.
    if (recorded && recorded->fileid.isEmpty()) {
        const QFileInfo info(path);
        QString currentId;
        if ((info.exists() || info.isSymLink()) && gAppGetFileId(path, currentId))
            return true;
    }
    return gAppRemoveLocalPathIfSame(path, recorded ? recorded->fileid : QString());
}
