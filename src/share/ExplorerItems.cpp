/*
 * Sorts parallel id and path lists into four groups in one pass and words the refusals for the
 * user. The checks run in a fixed order, first a missing id, then a path outside the sync folder,
 * then folder or file, so an item lands in exactly one list.
 */
#include "ExplorerItems.h"

#include "AppPaths.h"
#include "ItemPath.h"
#include "User.h"

#include <QFileInfo>

namespace {

// The name of an item path ("\a\b.txt" → "b.txt").
QString itemName(const QString &itemPath)
{
    return itemPath.section(QLatin1Char('\\'), -1);
}

} // namespace

QString ExplorerItems::refusalText(const QString &unsyncedHeading, const QString &outsideHeading) const
{
    QStringList parts;
    if (!unsyncedNames.isEmpty())
        parts << unsyncedHeading + unsyncedNames.join(QLatin1Char('\n'));
    if (!outsideNames.isEmpty())
        parts << outsideHeading + outsideNames.join(QLatin1Char('\n'));
    return parts.join(QStringLiteral("\n\n"));
}

ExplorerItems gAppSortExplorerItems(const QStringList &ids, const QStringList &itemPaths)
{
    const User *user = gAppCurrentUser();
    const QString syncDir = user ? user->syncDirPath() : QString();
    ExplorerItems items;
    // A surplus tail is dropped: 3 ids with 2 paths give 2 items.
    const int count = qMin(ids.size(), itemPaths.size());
    for (int i = 0; i < count; ++i) {
        const QString &id = ids.at(i);
        const QString &itemPath = itemPaths.at(i);
        // An empty id would reach the server as "", which names no item.
        if (id.isEmpty()) {
            items.unsyncedNames << itemName(itemPath);
            continue;
        }
        // With no user or no sync folder the path stays null, so an item that has an id counts as
        // outside.
        const QString local = syncDir.isEmpty() ? QString() : gAppLocalPathFromItem(syncDir, itemPath);
        if (local.isNull()) {
            items.outsideNames << itemName(itemPath);
            continue;
        }
        (QFileInfo(local).isDir() ? items.folderIds : items.fileIds) << id;
    }
    return items;
}
