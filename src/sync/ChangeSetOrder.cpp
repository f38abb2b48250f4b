/*
 * Turns the walk's renames and moves, the deletions and the new folders into the list of maps a
 * sync request carries. orderedMoves pairs each item whose path changed with the place the server
 * holds it at and lets MoveOrder find the steps; changeSet then writes those steps out around the
 * deletions. The caller passes the result of the first to the second, with the same syncDiskId.
 * The other queries hold the same two sets against the snapshot, which changeSet alone writes to.
 */
#include "ChangeSetOrder.h"

#include "RemoteChangeSet.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace {

QString nameOf(const QString &itemPath)
{
    // Without a backslash lastIndexOf gives -1, so mid starts at 0 and an item at the top is its
    // own name.
    return itemPath.mid(itemPath.lastIndexOf(QLatin1Char('\\')) + 1);
}

QString typeOf(bool isDir)
{
    return isDir ? QStringLiteral("folder") : QStringLiteral("file");
}

QVariantMap entry(const QString &action, const QString &type, const QVariantMap &item)
{
    // The item's fields sit under a key that is the type itself: a deleted file gives sync_action
    // "delete", sync_type "file" and its map under "file".
    return QVariantMap{{QStringLiteral("sync_action"), action}, {QStringLiteral("sync_type"), type}, {type, item}};
}

// Where the item goes: its item path and its folder's server id (the top's for none).
QVariantMap placed(const FSNode &node, const QString &syncDiskId)
{
    return QVariantMap{{QStringLiteral("folder_local_id"), node.item_path},
                       {QStringLiteral("parent_remote_id"), node.prid.isEmpty() ? syncDiskId : node.prid}};
}

} // namespace

ChangeSetOrder::ChangeSetOrder(const FSNodeMap &renamed, const FSNodeMap &moved, const ServerPlaces &serverPlaces,
                               UserDatabase &database)
    : _renamed(renamed)
    , _moved(moved)
    , _serverPlaces(serverPlaces)
    , _database(database)
{
}

ChangeSetOrder::ServerPlaces ChangeSetOrder::placesOnServer(const RemoteChangeSet &serverChanges)
{
    ServerPlaces places;
    for (int i = 0; i < serverChanges.size(); ++i) {
        const RemoteChange change = serverChanges.at(i);
        // A place needs both folder and name. Items skipped here have no entry, so syncedPlaceOf
        // takes their place from the snapshot.
        if (change.isDeletion() || !change.hasRid || !change.hasPrid || !change.hasName)
            continue;
        // A later change of the same id replaces the earlier one, so the last place named counts.
        places.insert(change.rid, {change.prid, change.fullName()});
    }
    return places;
}

FSNodeMap ChangeSetOrder::renamedAndMoved() const
{
    FSNodeMap both = _renamed;
    for (auto it = _moved.cbegin(); it != _moved.cend(); ++it)
        both.insert(it.key(), it.value());
    return both;
}

QSet<QString> ChangeSetOrder::ridsOfWalkedMoves() const
{
    QSet<QString> rids;
    for (const FSNodeMap *set : {&_renamed, &_moved}) {
        for (const FSNode &node : *set) {
            // An empty id in the set would make isMovedInRun true for an item that has no server
            // id.
            if (!node.rid.isEmpty())
                rids.insert(node.rid);
        }
    }
    return rids;
}

QHash<QString, bool> ChangeSetOrder::placesTakenByWalkedMoves() const
{
    QHash<QString, bool> places;
    for (const FSNodeMap *set : {&_renamed, &_moved}) {
        for (const FSNode &node : *set) {
            if (!node.rid.isEmpty() && node.item_path != node.old_item_path)
                places.insert(node.item_path, node.is_dir);
        }
    }
    return places;
}

QSet<QString> ChangeSetOrder::pathsFreedOnServer(const FSNodeMap &removed) const
{
    QSet<QString> freed;
    for (const FSNodeMap *set : {&_renamed, &_moved}) {
        for (const FSNode &node : *set) {
            // The freed path is the one in the snapshot, not the node's old_item_path. A change of
            // case alone counts too: "A\X.txt" renamed to "A\x.txt" frees "a\x.txt".
            const QString synced = node.rid.isEmpty() ? QString() : _database.getItemPathByRid(node.rid);
            if (!synced.isEmpty() && synced != node.item_path)
                freed.insert(synced.toLower());
        }
    }
    for (const FSNode &node : removed)
        freed.insert(node.item_path.toLower());
    return freed;
}

bool ChangeSetOrder::isMovedInRun(const QString &rid, const QSet<QString> &walkedMoves,
                                  const QSet<QString> &idsInNewFolders) const
{
    std::unique_ptr<FSNode> row;
    // The snapshot is asked only when the walked moves don't hold the id. An item without a row,
    // or whose row has no file id, counts as not moved.
    return walkedMoves.contains(rid)
        || (_database.getMetadataByrid(rid, row) && row && !row->fileid.isEmpty()
            && idsInNewFolders.contains(row->fileid));
}

MoveOrder::Place ChangeSetOrder::syncedPlaceOf(const FSNode &node, const QString &syncDiskId) const
{
    const auto onServer = _serverPlaces.constFind(node.rid);
    if (onServer != _serverPlaces.cend())
        return onServer.value();
    std::unique_ptr<FSNode> row;
    if (!_database.getMetadataByrid(node.rid, row) || !row)
        return {};
    // The top is named by syncDiskId, as in the targets orderedMoves adds; left empty here, one
    // folder would look like two to MoveOrder.
    return {row->prid.isEmpty() ? syncDiskId : row->prid, nameOf(row->item_path)};
}

ChangeSetOrder::OrderedMoves ChangeSetOrder::orderedMoves(const QString &syncDiskId) const
{
    OrderedMoves ordered;
    MoveOrder order;
    const FSNodeMap updated = renamedAndMoved();
    for (const FSNode &node : updated) {
        if (node.item_path == node.old_item_path)
            continue;
        // moves, from and order grow together, one entry each per item, because a step's move
        // index is used on both lists in changeSet.
        ordered.moves << node;
        ordered.from << syncedPlaceOf(node, syncDiskId);
        order.add(ordered.from.last(), {node.prid.isEmpty() ? syncDiskId : node.prid, nameOf(node.item_path)});
    }
    ordered.steps = order.steps();
    return ordered;
}

bool ChangeSetOrder::swapsThroughTemporaryName(const QString &syncDiskId) const
{
    // Works out the whole order afresh, snapshot lookups included, but records no temporary name
    // as changeSet does.
    const QVector<MoveOrder::Step> steps = orderedMoves(syncDiskId).steps;
    return std::any_of(steps.cbegin(), steps.cend(), [](const MoveOrder::Step &step) { return step.toTemporaryName; });
}

QVariantList ChangeSetOrder::changeSet(const OrderedMoves &ordered,
                                       const QList<LocalDeletionCheck::Deletion> &deletions,
                                       const FSNodeMap &addedFolders, const QString &syncDiskId) const
{
    QStringList deletedFolders;
    for (const LocalDeletionCheck::Deletion &deletion : deletions) {
        // Only folders matter here, as deleting a file takes nothing else along.
        if (deletion.isDir)
            deletedFolders << deletion.itemPath;
    }
    // An item moved out of a folder deleted in the same request goes before that delete, which
    // would otherwise take it along; the other updates go after the deletes, which may free
    // the names they take.
    const auto leavesDeletedFolder = [&](const FSNode &node) {
        if (deletedFolders.isEmpty())
            return false;
        const QString was = _database.getItemPathByRid(node.rid);
        // The synced path is compared, since that is where the server would delete it. The added
        // backslash keeps siblings apart: deleting "docs" matches "docs\a.txt" but not
        // "docs2\a.txt".
        return std::any_of(deletedFolders.cbegin(), deletedFolders.cend(), [&was](const QString &folder) {
            return was.startsWith(folder + QLatin1Char('\\'));
        });
    };
    QVariantList movesOut;
    QVariantList updates;
    // The server takes them one after another, and leaves out one whose new place is still
    // taken: an item that moves onto the place of another moved item goes after it, and
    // items that take each other's places (a swap) go through a temporary name.
    for (const MoveOrder::Step &step : ordered.steps) {
        const FSNode &node = ordered.moves.at(step.move);
        QVariantMap item = placed(node, syncDiskId);
        item.insert(QStringLiteral("remote_id"), node.rid);
        QString name = nameOf(node.item_path);
        if (step.toTemporaryName) {
            // Replaces the target folder that placed has put in: on the temporary step the item
            // stays in the folder the server holds it in, and only its name changes.
            item.insert(QStringLiteral("parent_remote_id"), ordered.from.at(step.move).folderId);
            name = MoveOrder::temporaryName(name, node.is_dir);
            // Committed before the request goes out: the server may keep the item under that
            // name, and a process killed before the reply is applied knows no walk of it.
            if (!_database.recordSentTemporaryName({node.rid, node.old_item_path, node.item_path}))
                qWarning().noquote() << "cannot record the temporary step of" << node.item_path;
        }
        // Files are split at the last dot: "report.tar.gz" goes as name "report.tar" and ext_type
        // "gz". A folder "v1.2" keeps its whole name, and like a file without a dot it gets no
        // ext_type.
        const int dot = node.is_dir ? -1 : name.lastIndexOf(QLatin1Char('.'));
        item.insert(QStringLiteral("name"), percentEncodedName(dot < 0 ? name : name.left(dot)));
        if (dot >= 0)
            item.insert(QStringLiteral("ext_type"), name.mid(dot + 1));
        (leavesDeletedFolder(node) ? movesOut : updates) << entry(QStringLiteral("update"), typeOf(node.is_dir), item);
    }

    QVariantList changes = movesOut;
    for (const LocalDeletionCheck::Deletion &deletion : deletions) {
        // The server id alone names what to delete; no path or name goes along.
        const QVariantMap item{{QStringLiteral("remote_id"), deletion.rid}};
        changes << entry(QStringLiteral("delete"), typeOf(deletion.isDir), item);
    }
    changes << updates;

    for (const FSNode &node : addedFolders) {
        // A new folder carries no remote_id, and its name goes whole even if it has a dot.
        QVariantMap item = placed(node, syncDiskId);
        item.insert(QStringLiteral("name"), percentEncodedName(nameOf(node.item_path)));
        changes << entry(QStringLiteral("add"), QStringLiteral("folder"), item);
    }
    return changes;
}

// A space becomes "%20" and "é", two bytes in UTF-8, becomes "%C3%A9". The encoded bytes are plain
// ASCII, so reading them as Latin-1 loses nothing.
QString ChangeSetOrder::percentEncodedName(const QString &name)
{
    // Qt writes upper-case hex digits and leaves exactly the unreserved characters as they are.
    return QString::fromLatin1(name.toUtf8().toPercentEncoding());
}
