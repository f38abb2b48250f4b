/*
 * Turns a stored item path into the two texts a list row shows.
 */
#include "SyncLogPaths.h"

#include "AppPaths.h"
#include "ItemPath.h"
#include "User.h"

#include <QDir>

QString gAppSyncItemToolTip(const QString &itemPath)
{
    const User *user = gAppCurrentUser();
    if (!user)
        return QString();
    const QString local = gAppLocalPathFromItem(user->syncDirPath(), itemPath);
    return local.isNull() ? QString() : QDir::toNativeSeparators(local);
}

QString gAppSyncItemName(const QString &itemPath)
{
    // With no backslash, -1 + 1 starts at 0 and takes the whole path.
    return itemPath.mid(itemPath.lastIndexOf(QLatin1Char('\\')) + 1);
}
