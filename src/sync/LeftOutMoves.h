#pragma once

#include "FSNode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class RemoteChangeSet;
class UserDatabase;

// The renames and moves of a sync request that the server left out: it leaves out a step
// whose new place another item holds by then (a colleague's swap took it), and so may leave
// an item of a swap under the temporary name its first step gave it. Neither outlives the
// run: an item whose step was left out for another client's moves goes back to the place the
// server holds it at, and one the server holds under a temporary name takes its own name, or a
// free one. One whose new place the server holds for an item this client has not brought down,
// or for one that stays, keeps its place and waits for the retry.
//
// sent: the walked items the request renamed or moved, by server id (each at the place the
// user gave it, old_item_path the place it was synced at).
class LeftOutMoves
{
public:
    // What setAside left in place: the sent items that wait for the retry where they are, by
    // server id, and the server ids of the new items of the reply held back for them.
    struct Waiting
    {
        QSet<QString> rids;
        QSet<QString> heldBack;
    };
    // Before the reply's changes are applied: the items the reply does not name (the server
    // did not move them) step aside under a temporary name, recorded as set aside, where the
    // reply takes their new place with an item this client knows (another client's swap):
    // the remote change applier then puts them back at their recorded places (ParkedItems),
    // once the server's changes have freed them. Not those in a folder deleted there (a
    // folder the user moved items into is kept for them; one they left takes nothing of
    // theirs).
    // Where the server holds the new place for an item this client has not brought down (the
    // reply brings it as new) or for one that is not part of the moves (it stays there), the
    // item keeps its place here, with one row of the sync log, and waits for the retry;
    // the new item at that place is held back with it (the run stores no revision, so it
    // comes again), as is every item whose new place it holds itself (a rotation's chain).
    // Nor do those whose new place the server holds for another item of the user's that goes
    // on moving (sent, or inside a new folder: idsMovedLater, by file id) step aside: they
    // wait for it.
    // syncDiskId: the server id of the disk's top, where an item without a folder id goes.
    static Waiting setAside(UserDatabase &database, const QString &syncDir, const QString &syncDiskId,
                            const QHash<QString, FSNode> &sent, const RemoteChangeSet &changes,
                            const QSet<QString> &idsMovedLater);
    // The note of the row of an item that keeps its place because the server holds its new one.
    static QString nameHeldOnServerNote();
    // At the end of a run: the rows of that note go but for the item paths of the items that
    // still wait (the run met them again).
    static void forgetPlacesNoLongerHeld(UserDatabase &database, const QSet<QString> &stillWaiting);
    // A place an item of the server's changes leaves, and the place it takes where that lies
    // in a folder known here (else empty).
    struct Place
    {
        QString itemPath;
        bool isDir = false;
        QString takenPlace;
    };
    // Before the reply's changes are applied: the places the items they move leave and take
    // (read from the snapshot; syncDiskId the parent id of the top's items).
    static QList<Place> placesLeftBy(UserDatabase &database, const QString &syncDiskId,
                                     const RemoteChangeSet &changes);
    // After the reply's changes are applied: the sent items the server holds under a
    // temporary name are renamed here to their own name (the one they were synced at, else
    // the user's), else to a place of their folder that the server's changes left free, of
    // their kind and suffix, and freed for their swap or cycle: one of its items' places, or
    // one left by an item that took such a place (the other user's swap took their name and
    // freed that one: a name a user gave; a place an unrelated change freed is no user's name
    // for them), else to a free numbered one; the renames to send, by their new item paths.
    static FSNodeMap renameOutOfTemporaryNames(UserDatabase &database, const QString &syncDir,
                                               const QHash<QString, FSNode> &sent, const QList<Place> &placesLeft);
};
