#include "FolderRids.h"

#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "UserDatabase.h"

namespace {

QString parentOf(const QString &itemPath)
{
    return itemPath.left(qMax(0, itemPath.lastIndexOf(QLatin1Char('\\'))));
}

} // namespace

FolderRids::FolderRids(UserDatabase &database, const QString &syncDirPath)
    : _database(database)
    , _syncDirPath(syncDirPath)
{
}

QString FolderRids::pridOfNewItem(const QString &itemPath, const QString &prid)
{
    const QString parent = parentOf(itemPath);
    if (parent.isEmpty())
        return QString();
    // Looked up now, not taken from the walk: a file that waited to settle may have been seen
    // first while its folder had no server id yet.
    const QString rid = ridOfFolder(parent);
    return rid.isEmpty() ? prid : rid;
}

QString FolderRids::ridOfFolder(const QString &itemPath)
{
    const auto cached = _rids.constFind(itemPath);
    if (cached != _rids.cend())
        return cached.value();
    QString fileId;
    QString rid;
    QString prid;
    const QString local = gAppLocalPathFromItem(_syncDirPath, itemPath);
    if (!local.isNull() && gAppGetFileId(local, fileId))
        _database.getRidPridByFileId(fileId, rid, prid);
    _rids.insert(itemPath, rid);
    return rid;
}
