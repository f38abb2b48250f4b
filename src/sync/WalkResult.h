#pragma once

#include "FSNode.h"
#include "NewItemTree.h"

#include <QMetaType>

// What one walk of the sync folder found: the items added (a new folder without its content),
// files modified, items removed, renamed and moved, each set by item path, and the content
// of the new folders of the added set. A plain value; copies share their data.
struct WalkResult
{
    FSNodeMap added;
    FSFileMap modified;
    FSNodeMap removed;
    FSNodeMap renamed;
    FSNodeMap moved;
    NewItemTree newContent;
    // The items of the sync folder the sync cannot take (each with its row in the sync log
    // saying why), as far as this walk and the walks before it saw.
    int notSynced = 0;
    // The synced items the walk took at their places under an id it had not seen, as the rows
    // that record them with that id (ItemsTakenAtPlaces), by item path: recorded by the run. A
    // file whose content differs keeps its row as it is, until its upload records it.
    FSNodeMap takenAtPlaces;
    // The counter of the unsynced marks as the walk began (UserDatabase::unsyncedMarkCounter):
    // the marks numbered up to it are what the walk read, which the end of a good run settles.
    qint64 marksWalkedUpTo = 0;
};

Q_DECLARE_METATYPE(WalkResult)
