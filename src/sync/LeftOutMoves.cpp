#include "LeftOutMoves.h"

#include "FileSyncLog.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "ExpectedLocalChanges.h"
#include "LocalItemMove.h"
#include "MoveOrder.h"
#include "RemoteChangeSet.h"
#include "RemoteMetadataPass.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace {

// Whether the folder (by server id), or one above it, is deleted by the changes.
bool liesInDeletedFolder(UserDatabase &database, QString folderRid, const QSet<QString> &deleted)
{
    for (int depth = 0; !folderRid.isEmpty() && depth < 4096; ++depth) {
        if (deleted.contains(folderRid))
            return true;
        std::unique_ptr<FSNode> folder;
        if (!database.getMetadataByrid(folderRid, folder) || !folder)
            return false;
        folderRid = folder->prid;
    }
    return false;
}

// Whether neither a row nor anything on disk holds the item path.
bool isFree(UserDatabase &database, const QString &syncDir, const QString &itemPath)
{
    const QString path = gAppLocalPathFromItem(syncDir, itemPath);
    return !path.isNull() && database.getRidByItemPath(itemPath).isEmpty() && !gAppPathTaken(QFileInfo(path));
}

// The first of the names free in the folder, else "name(n).ext" of the first.
QString freeItemPath(UserDatabase &database, const QString &syncDir, const QString &folder, const QStringList &names,
                     bool isDir)
{
    for (const QString &name : names) {
        const QString itemPath = RemoteMetadataPass::childItemPath(folder, name);
        if (!name.isEmpty() && !MoveOrder::isTemporaryName(name) && isFree(database, syncDir, itemPath))
            return itemPath;
    }
    const QString name = names.value(0);
    const int dot = isDir ? -1 : name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int counter = 1;; ++counter) {
        const QString itemPath = RemoteMetadataPass::childItemPath(
            folder, base + QLatin1Char('(') + QString::number(counter) + QLatin1Char(')') + suffix);
        if (isFree(database, syncDir, itemPath))
            return itemPath;
    }
}

// Whether an item may take a place another item left in its folder: one of its kind, and for a
// file one of its suffix (a name of another type would change how the file opens).
bool takesPlace(const FSNode &item, const QString &folder, const LeftOutMoves::Place &place)
{
    if (place.isDir != item.is_dir || RemoteMetadataPass::parentItemPath(place.itemPath) != folder)
        return false;
    const auto suffix = [](const QString &itemPath) {
        const QString name = RemoteMetadataPass::itemName(itemPath);
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? name.mid(dot) : QString();
    };
    return item.is_dir || suffix(item.item_path) == suffix(place.itemPath);
}

// The sent items by each of their places (where they were synced, where the user put them).
QHash<QString, QList<const FSNode *>> sentByPlace(const QHash<QString, FSNode> &sent)
{
    QHash<QString, QList<const FSNode *>> byPlace;
    for (const FSNode &node : sent) {
        byPlace[node.old_item_path] << &node;
        if (node.item_path != node.old_item_path)
            byPlace[node.item_path] << &node;
    }
    return byPlace;
}

// The places of the swap or cycle the item belongs to: its own, and those of every sent item
// that shares one with them.
QSet<QString> placesOfCycle(const QHash<QString, QList<const FSNode *>> &sentByPlace, const FSNode &item)
{
    QSet<QString> places{item.old_item_path, item.item_path};
    QStringList pending = places.values();
    while (!pending.isEmpty()) {
        for (const FSNode *node : sentByPlace.value(pending.takeLast())) {
            for (const QString &place : {node->old_item_path, node->item_path}) {
                if (!places.contains(place)) {
                    places.insert(place);
                    pending << place;
                }
            }
        }
    }
    return places;
}

// The places left that were freed for the cycle: one of its own places, or one left by an item
// that took a place freed for it; in the order of the changes.
QList<LeftOutMoves::Place> placesFreedFor(QSet<QString> cyclePlaces, const QList<LeftOutMoves::Place> &placesLeft)
{
    for (bool grew = true; grew;) {
        grew = false;
        for (const LeftOutMoves::Place &place : placesLeft) {
            if (!place.takenPlace.isEmpty() && !cyclePlaces.contains(place.itemPath)
                && cyclePlaces.contains(place.takenPlace)) {
                cyclePlaces.insert(place.itemPath);
                grew = true;
            }
        }
    }
    QList<LeftOutMoves::Place> freed;
    for (const LeftOutMoves::Place &place : placesLeft) {
        if (cyclePlaces.contains(place.itemPath))
            freed << place;
    }
    return freed;
}

// Where the change puts the item, in the snapshot's places; empty where its folder is not
// known here.
QString placeTakenBy(UserDatabase &database, const QString &syncDiskId, const RemoteChange &change,
                     const FSNode &row)
{
    if (!change.hasName || !change.hasPrid || change.prid.isEmpty() || change.fullName().isEmpty())
        return QString();
    const QString folder = change.prid == syncDiskId ? RemoteMetadataPass::rootPath()
        : change.prid == row.prid                    ? RemoteMetadataPass::parentItemPath(row.item_path)
                                                     : database.getItemPathByRid(change.prid);
    return folder.isEmpty() ? QString() : RemoteMetadataPass::childItemPath(folder, change.fullName());
}

// A place as the server's changes name it: a folder's server id and a name, compared exactly.
QString placeKey(const QString &folderId, const QString &name)
{
    return folderId + QLatin1Char('/') + name;
}

// The item keeps its place here: a row of the sync log says why, and its place stays on the
// list of unsynced items, so that the retry's walk finds it.
void keepPlace(UserDatabase &database, const FSNode &walked, const FSNode &row)
{
    qInfo().noquote() << "the server holds" << walked.item_path << "for another item; it keeps its place and waits:"
                      << row.item_path << "->" << walked.item_path;
    FileSyncLog log;
    log.item_path = walked.item_path;
    log.is_dir = walked.is_dir;
    log.state = FileSyncLog::SyncFailed;
    log.flag = RemoteMetadataPass::parentItemPath(row.item_path) == RemoteMetadataPass::parentItemPath(walked.item_path)
        ? FileSyncLog::Renamed
        : FileSyncLog::Moved;
    log.error_desc = LeftOutMoves::nameHeldOnServerNote();
    log.sync_timestamp = quint32(QDateTime::currentSecsSinceEpoch());
    database.insertFileSyncLog(log);
    database.updateUnsyncedItem(walked.item_path, walked.last_modified, 0);
}

} // namespace

LeftOutMoves::Waiting LeftOutMoves::setAside(UserDatabase &database, const QString &syncDir,
                                             const QString &syncDiskId, const QHash<QString, FSNode> &sent,
                                             const RemoteChangeSet &changes, const QSet<QString> &idsMovedLater)
{
    Waiting waiting;
    if (sent.isEmpty())
        return waiting;
    QSet<QString> named;
    QSet<QString> deleted;
    // The item each place holds once the changes are applied, where they put one there.
    QHash<QString, QString> takerAt;
    for (int i = 0; i < changes.size(); ++i) {
        const RemoteChange change = changes.at(i);
        named.insert(change.rid);
        if (change.isDeletion())
            deleted.insert(change.rid);
        else if (change.hasPrid && change.hasName)
            takerAt.insert(placeKey(change.prid, change.fullName()), change.rid);
    }
    // The items that wait where they are for the item that holds their new place here, by the
    // server id of that item.
    QMultiHash<QString, QString> waitingFor;
    for (const FSNode &walked : sent) {
        if (named.contains(walked.rid) || liesInDeletedFolder(database, walked.prid, deleted))
            continue;
        std::unique_ptr<FSNode> row;
        if (!database.getMetadataByrid(walked.rid, row) || !row || row->item_path == walked.item_path
            || liesInDeletedFolder(database, row->prid, deleted))
            continue;
        const QString path = gAppLocalPathFromItem(syncDir, walked.item_path);
        if (!gAppHoldsLocalItem(path, row->fileid))
            continue;
        const QString taker = takerAt.value(
            placeKey(walked.prid.isEmpty() ? syncDiskId : walked.prid, RemoteMetadataPass::itemName(walked.item_path)));
        if (taker.isEmpty() || !database.isRidExists(taker)) {
            // Held by an item of the user's that goes on moving (the server left its move out
            // as well, or it waits for a new folder): this one waits for it, as the walk finds it.
            const QString holder = database.getRidByItemPath(walked.item_path);
            std::unique_ptr<FSNode> holderRow;
            if (taker.isEmpty() && !holder.isEmpty() && !named.contains(holder)
                && (sent.contains(holder)
                    || (database.getMetadataByrid(holder, holderRow) && holderRow
                        && idsMovedLater.contains(holderRow->fileid)))) {
                waitingFor.insert(holder, walked.rid);
                continue;
            }
            // The server holds the place for an item not brought down here, or for one that
            // stays: nothing of this client frees it, and going back would undo the user's
            // rename. The item keeps its place until the retry, with a row that says why.
            keepPlace(database, walked, *row);
            waiting.rids.insert(walked.rid);
            if (!taker.isEmpty())
                waiting.heldBack.insert(taker);
            continue;
        }
        // Beside the place it goes back to, which another item may hold until the server's
        // changes are applied.
        const QString parked = RemoteMetadataPass::childItemPath(
            RemoteMetadataPass::parentItemPath(row->item_path),
            MoveOrder::temporaryName(RemoteMetadataPass::itemName(row->item_path), row->is_dir));
        const QString parkedPath = gAppLocalPathFromItem(syncDir, parked);
        if (parkedPath.isNull() || !database.recordParkedItem({walked.rid, row->item_path, parked, QString()}))
            continue;
        const ExpectedLocalChanges::Step aside = ExpectedLocalChanges::beforeRename(syncDir, path, parkedPath);
        if (!gAppShellFileOperation(path, parkedPath, QString(), FO_MOVE)) {
            ExpectedLocalChanges::stepFailed(aside);
            qWarning().noquote() << "cannot set" << path << "aside to go back to" << row->item_path;
            database.removeParkedItem(walked.rid);
            continue;
        }
        qInfo().noquote() << "the server left out the move to" << walked.item_path << "; it goes back to"
                          << row->item_path;
    }
    // Those whose new place an item that waits holds (a chain) wait with it.
    QList<QString> holders(waiting.rids.cbegin(), waiting.rids.cend());
    while (!holders.isEmpty()) {
        for (const QString &rid : waitingFor.values(holders.takeLast())) {
            if (!waiting.rids.contains(rid)) {
                waiting.rids.insert(rid);
                holders << rid;
            }
        }
    }
    return waiting;
}

QString LeftOutMoves::nameHeldOnServerNote()
{
    return QStringLiteral("网盘上的同名项目占用了此名称，稍后重试");
}

void LeftOutMoves::forgetPlacesNoLongerHeld(UserDatabase &database, const QSet<QString> &stillWaiting)
{
    const QString note = nameHeldOnServerNote();
    for (const FileSyncLog &log : database.findFileSyncLogList(SyncLogFailures)) {
        if (log.error_desc == note && !stillWaiting.contains(log.item_path))
            database.removeFailureLog(log.item_path, note);
    }
}

QList<LeftOutMoves::Place> LeftOutMoves::placesLeftBy(UserDatabase &database, const QString &syncDiskId,
                                                      const RemoteChangeSet &changes)
{
    QList<Place> places;
    for (int i = 0; i < changes.size(); ++i) {
        const RemoteChange change = changes.at(i);
        std::unique_ptr<FSNode> row;
        if (!change.isDeletion() && database.getMetadataByrid(change.rid, row) && row)
            places << Place{row->item_path, row->is_dir, placeTakenBy(database, syncDiskId, change, *row)};
    }
    return places;
}

FSNodeMap LeftOutMoves::renameOutOfTemporaryNames(UserDatabase &database, const QString &syncDir,
                                                  const QHash<QString, FSNode> &sent, const QList<Place> &placesLeft)
{
    FSNodeMap renames;
    const QHash<QString, QList<const FSNode *>> byPlace = sentByPlace(sent);
    for (const FSNode &walked : sent) {
        std::unique_ptr<FSNode> row;
        if (!database.getMetadataByrid(walked.rid, row) || !row
            || !MoveOrder::isTemporaryName(RemoteMetadataPass::itemName(row->item_path)))
            continue;
        const QString from = gAppLocalPathFromItem(syncDir, row->item_path);
        if (!gAppHoldsLocalItem(from, row->fileid))
            continue; // the walk finds where it is
        const QString folder = RemoteMetadataPass::parentItemPath(row->item_path);
        QStringList names{RemoteMetadataPass::itemName(walked.old_item_path),
                          RemoteMetadataPass::itemName(walked.item_path)};
        for (const Place &place : placesFreedFor(placesOfCycle(byPlace, walked), placesLeft)) {
            if (takesPlace(*row, folder, place))
                names << RemoteMetadataPass::itemName(place.itemPath);
        }
        const QString itemPath = freeItemPath(database, syncDir, folder, names, row->is_dir);
        const QString to = gAppLocalPathFromItem(syncDir, itemPath);
        const ExpectedLocalChanges::Step rename = ExpectedLocalChanges::beforeRename(syncDir, from, to);
        if (!gAppShellFileOperation(from, to, QString(), FO_MOVE)) {
            ExpectedLocalChanges::stepFailed(rename);
            qWarning().noquote() << "cannot rename" << from << "out of its temporary name";
            continue;
        }
        qInfo().noquote() << "the server left out the last step of a swap; out of its temporary name:"
                          << row->item_path << "->" << itemPath;
        FSNode renamed = *row;
        renamed.old_item_path = row->item_path;
        renamed.item_path = itemPath;
        renames.insert(itemPath, renamed);
    }
    return renames;
}
