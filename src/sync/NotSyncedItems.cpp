#include "NotSyncedItems.h"

#include "FileStatus.h"
#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "FoldersLeftOutRecord.h"
#include "ItemPath.h"
#include "LeftOutFolders.h"
#include "RemoteMetadataPass.h"

#include <QDebug>
#include <QFile>

namespace {

const QChar kSeparator = QLatin1Char('\\');

QString parentItemPath(const QString &itemPath)
{
    return RemoteMetadataPass::parentItemPath(itemPath);
}

} // namespace

NotSyncedItems::NotSyncedItems(const QString &rootPath)
    : _rootPath(rootPath)
{
}

void NotSyncedItems::beginWalk(bool fullWalk)
{
    _before.clear();
    if (fullWalk) {
        // Listed anew, every one of them: those not met again are gone.
        for (const QString &folder : _byFolder.keys())
            forgetIn(folder);
    }
}

void NotSyncedItems::log(LoggedFailures &failures, const QString &itemPath, bool isDir, const QString &reason,
                         const QString &folderItemPath, LoggedFailures::Row row)
{
    Item item;
    item.folderItemPath = folderItemPath.isNull() ? parentItemPath(itemPath) : folderItemPath;
    // The item path of a name holding "\" tells neither its folder nor its name.
    const QString name = itemPath.mid(item.folderItemPath == RemoteMetadataPass::rootPath() ? 1 : item.folderItemPath.size() + 1);
    item.localPath = gAppLocalPathFromItem(_rootPath, item.folderItemPath) + QLatin1Char('/') + name;
    item.reason = reason;
    _byFolder[item.folderItemPath].insert(itemPath, item);
    failures.write(itemPath, isDir, reason, row);
}

void NotSyncedItems::setSyncedFolder(const QString &itemPath, const QString &rid)
{
    _byFolder[parentItemPath(itemPath)][itemPath].rid = rid;
}

void NotSyncedItems::forgetIn(const QString &folderItemPath)
{
    const Items items = _byFolder.take(folderItemPath);
    for (auto item = items.cbegin(); item != items.cend(); ++item)
        _before.insert(item.key(), item.value());
}

void NotSyncedItems::follow(LoggedFailures &failures, const QString &oldFolderItemPath,
                            const QString &newFolderItemPath)
{
    const QString oldLocal = gAppLocalPathFromItem(_rootPath, oldFolderItemPath);
    const QString newLocal = gAppLocalPathFromItem(_rootPath, newFolderItemPath);
    if (oldLocal.isNull() || newLocal.isNull())
        return;
    const auto isInside = [&oldFolderItemPath](const QString &itemPath) {
        return itemPath == oldFolderItemPath || itemPath.startsWith(oldFolderItemPath + kSeparator);
    };
    const auto followed = [&](const QString &itemPath) -> QString {
        return newFolderItemPath + itemPath.mid(oldFolderItemPath.size());
    };
    QVector<LoggedFailures::Move> rowMoves;
    // The item at its new place, its row with it.
    const auto follow = [&](Items &into, const QString &itemPath, Item item) {
        const QString newItemPath = followed(itemPath);
        rowMoves.append({itemPath, item.reason, newItemPath});
        item.folderItemPath = followed(item.folderItemPath);
        item.localPath = newLocal + item.localPath.mid(oldLocal.size());
        into.insert(newItemPath, item);
    };
    QHash<QString, Items> moved;
    for (auto folder = _byFolder.begin(); folder != _byFolder.end();) {
        if (!isInside(folder.key())) {
            ++folder;
            continue;
        }
        Items &items = moved[followed(folder.key())];
        for (auto item = folder->cbegin(); item != folder->cend(); ++item)
            follow(items, item.key(), item.value());
        folder = _byFolder.erase(folder);
    }
    for (auto folder = moved.cbegin(); folder != moved.cend(); ++folder) {
        for (auto item = folder->cbegin(); item != folder->cend(); ++item)
            _byFolder[folder.key()].insert(item.key(), item.value());
    }
    // Those this walk forgot before it met the folder (a whole walk forgets all as it begins).
    Items before;
    for (auto item = _before.cbegin(); item != _before.cend(); ++item) {
        if (isInside(item->folderItemPath))
            follow(before, item.key(), item.value());
        else
            before.insert(item.key(), item.value());
    }
    _before = std::move(before);
    failures.move(rowMoves);
}

int NotSyncedItems::settle(LoggedFailures &failures, FoldersLeftOutRecord &foldersLeftOut,
                           const LeftOutFolders &leftOut)
{
    int count = 0;
    for (auto folder = _byFolder.begin(); folder != _byFolder.end();) {
        // Gone by whatever means, seen by this walk or not: no longer an item left behind. Nor
        // a folder left out that is synced again (a walk of it alone does not list it).
        for (auto item = folder->begin(); item != folder->end();) {
            if (gAppPathTaken(item->localPath) && !isSyncedAgain(*item, leftOut)) {
                ++item;
                continue;
            }
            _before.insert(item.key(), item.value());
            item = folder->erase(item);
        }
        if (folder->isEmpty()) {
            folder = _byFolder.erase(folder);
            continue;
        }
        count += folder->size();
        ++folder;
    }
    // Their rows go with them: the log lists what is left to do, and an item synced since (a
    // name made valid) has its own row.
    for (auto item = _before.cbegin(); item != _before.cend(); ++item) {
        const auto now = _byFolder.constFind(item->folderItemPath);
        if (now != _byFolder.cend() && now->contains(item.key()))
            continue;
        qDebug().noquote() << "no longer an item the sync cannot take:" << item.key();
        failures.drop(item.key(), item->reason);
        if (foldersLeftOut.wentFromHere(item->rid, item->localPath))
            foldersLeftOut.logDeletedHere(item->rid);
    }
    _before.clear();
    return count;
}

void NotSyncedItems::restore()
{
    for (auto item = _before.cbegin(); item != _before.cend(); ++item) {
        Items &items = _byFolder[item->folderItemPath];
        if (!items.contains(item.key()))
            items.insert(item.key(), item.value());
    }
    _before.clear();
}

bool NotSyncedItems::isSyncedAgain(const Item &item, const LeftOutFolders &leftOut)
{
    if (item.reason != FileSyncLog::otherSyncFolderNote()
        && item.reason != FileSyncLog::syncedFolderBecameOtherSyncFolderNote())
        return false;
    const QByteArray path = QFile::encodeName(item.localPath);
    return leftOut.reasonFor(path, FileStatus::of(path)).isNull();
}
