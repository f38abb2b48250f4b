#pragma once

#include "FSNode.h"

#include <QStringList>

class RemoteChangeSet;
class UserDatabase;

// The synced items a walk took at their places under an id it had not seen (DirWalker: a
// folder restored from a copy, rewritten by a program or made again, a file replaced), as the
// rows that record them with that id, by item path (a file whose content differs keeps its row
// as it is: its upload records it). Taking an item at its place holds only while the server
// keeps that item there: one the server moved to another folder or renamed since the revision
// the run carries is the server's item at its new place, and what stands at its old place here
// is new. So nothing of the walk is sent, and no row recorded, before the server's changes
// have said that none of them moved.
class ItemsTakenAtPlaces
{
public:
    ItemsTakenAtPlaces() = default;
    explicit ItemsTakenAtPlaces(FSNodeMap rows);

    bool isEmpty() const { return _rows.isEmpty(); }
    // The server ids of the taken items that the server's changes move to another folder or
    // rename, as the remote change applier would apply them (the last complete entry of each
    // item; syncDiskId names the top), sorted.
    QStringList movedOnTheServer(const RemoteChangeSet &serverChanges, UserDatabase &database,
                                 const QString &syncDiskId) const;
    // Records the rows with their new ids; false when a write failed.
    bool record(UserDatabase &database) const;

private:
    FSNodeMap _rows;
};
