#pragma once

#include "FSNode.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

class SnapshotWriteQueue;
struct WalkResult;

// Which synced item an item found with an id the walk had not seen at a synced item's place
// is, once the folder walker has listed the folders. A synced item whose id is found at
// another place moved there, and what stands at its old place is new; one whose id is found
// nowhere is the item of the same kind at its place, whatever its inode (a folder restored
// from a copy, rewritten by a program or made again; a file replaced): its row with the new id
// goes to the result's taken items for the run to record once the server's changes show that
// the server did not move the item meanwhile (ItemsTakenAtPlaces), and only content that
// differs is reported, as a modification of the known file. An item the server moved or
// renamed (DirWalker::addMovedOnServer) is not taken at its old place: what stands there is
// new. Walker thread, over one walk's result.
class IdentityByPlace
{
public:
    // Compares the folder at the item path with the rows below the synced folder (its id), as
    // the walk compares a known folder; false when the walk was stopped.
    using WalkAsKnown = std::function<bool(const QString &itemPath, const QUuid &knownId)>;

    // movedOnServer: the server ids of the synced items the server moved or renamed.
    IdentityByPlace(WalkResult &result, const QSet<QString> &movedOnServer);

    // Takes each synced folder whose id the walk found nowhere, with a folder at its place, for
    // that folder; false when the walk was stopped.
    bool takeFolders(const WalkAsKnown &walkAsKnown);
    // Takes the file found with a new id at the removed file's place for that file, where the
    // removed file's id is found nowhere (carried: it travels inside a new, moved or renamed
    // folder) and the server did not move it; false when it is not taken.
    bool takeFile(const FSNode &gone, bool carried);
    // Lets a file moved onto the removed file's place, keeping its name, take over the removed
    // file's server entry; false when it does not (see the rules inside). Its row, where the
    // content is the same, is written through writes.
    bool takeOverRemovedEntry(const FSNode &gone, SnapshotWriteQueue &writes);

private:
    // The ids of synced items the walk found at another place: moved, or inside a new folder.
    QSet<QUuid> idsFoundElsewhere() const;
    // The file found with a new id at the known file's place is that file: its row with the new
    // id goes to the result's taken items, and content that differs is its modification.
    void takeFileAtItsPlace(const FSNode &known, const FSNode &found);

    WalkResult &_result;
    const QSet<QString> &_movedOnServer;
};
