#pragma once

#include "FSNode.h"
#include "LocalDeletionCheck.h"
#include "MoveOrder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVector>

class RemoteChangeSet;
class UserDatabase;

// The walk's renames and moves as the run's next sync request sends them, and the order of
// that request's change set. The server takes the changes one after another, and leaves out
// one whose new place is still taken: an item moved out of a folder deleted in the same
// request goes before that delete, which would otherwise take it along; the other renames and
// moves go after the deletes, which may free the names they take, each after the moved item
// that holds its new place, and items that take each other's places (a swap, a cycle) go
// through a temporary name (MoveOrder). The new folders go last.
//
// A swap's order is that of the places the server holds its items at, which another client
// may have changed since the snapshot was written: where the server answered the question
// before the request (see SyncRestClient), its places stand, so that no step the server leaves
// out strands an item under a temporary name.
//
// It reads the run's sets and the snapshot as they are while it lives: one is made where it is
// needed.
class ChangeSetOrder
{
public:
    // Where the server holds items, by server id.
    using ServerPlaces = QHash<QString, MoveOrder::Place>;

    // renamed, moved: the walk's renamed and moved items by their new item paths; serverPlaces:
    // the places the server's answer to the question before the request names.
    ChangeSetOrder(const FSNodeMap &renamed, const FSNodeMap &moved, const ServerPlaces &serverPlaces,
                   UserDatabase &database);

    // The places the server's changes put items at, as its answer to that question gives them.
    static ServerPlaces placesOnServer(const RemoteChangeSet &serverChanges);

    // The walk's renamed and moved items, by their new item paths: the updates the request sends.
    FSNodeMap renamedAndMoved() const;
    // The server ids of the walked items whose rename or move the next request sends.
    QSet<QString> ridsOfWalkedMoves() const;
    // The item paths the walked renames and moves take, each with whether a folder takes it.
    QHash<QString, bool> placesTakenByWalkedMoves() const;
    // The item paths the next sync request frees on the server (the synced places of the items
    // it renames, moves or deletes: removed), in lower case: a server may compare names without it.
    QSet<QString> pathsFreedOnServer(const FSNodeMap &removed) const;
    // Whether the run moves the item away still (a rename or move the walk found, or a known
    // item inside a new folder; walkedMoves as ridsOfWalkedMoves gives them, idsInNewFolders
    // by file id): a new file at the place the server holds it at would be refused for its
    // name until that move has been sent.
    bool isMovedInRun(const QString &rid, const QSet<QString> &walkedMoves, const QSet<QString> &idsInNewFolders) const;

    // The renames and moves the next request sends, the places the server holds them at, and
    // the order they go in.
    struct OrderedMoves
    {
        QVector<FSNode> moves;
        QVector<MoveOrder::Place> from;
        QVector<MoveOrder::Step> steps;
    };
    // syncDiskId: the server id of the disk's top, where an item without a folder id goes.
    OrderedMoves orderedMoves(const QString &syncDiskId) const;
    // Whether an item of the next request passes through a temporary name (a swap, a cycle).
    bool swapsThroughTemporaryName(const QString &syncDiskId) const;

    // The request's change set: the moves out of a deleted folder, the deletions, the other
    // renames and moves in their order, then the new folders (addedFolders). The temporary
    // steps are recorded in the snapshot on the way.
    QVariantList changeSet(const OrderedMoves &ordered, const QList<LocalDeletionCheck::Deletion> &deletions,
                           const FSNodeMap &addedFolders, const QString &syncDiskId) const;
    // A name as the sync request carries it: UTF-8, every byte but A-Z a-z 0-9 - . _ ~ as
    // "%" and two upper-case hex digits.
    static QString percentEncodedName(const QString &name);

private:
    // Where the server holds the moved item: as the answer to the question before the request
    // names it, else its folder and name when it was last synced.
    MoveOrder::Place syncedPlaceOf(const FSNode &node, const QString &syncDiskId) const;

    const FSNodeMap &_renamed;
    const FSNodeMap &_moved;
    const ServerPlaces &_serverPlaces;
    UserDatabase &_database;
};
