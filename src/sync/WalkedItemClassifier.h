#pragma once

#include "FSNode.h"
#include "FolderRids.h"
#include "NewFileList.h"

#include <QHash>
#include <QString>

class NewItemTree;
class UserDatabase;

// The walked items one pass of a sync run leaves to the next, judged against the server's ids
// once the pass's reply has been applied. The walk takes the content of a new folder as it
// stands (NewItemTree), not telling new items from synced ones moved into it: once the
// folder's own step has gone to the server, each item of its content is looked up by its file
// id. One the snapshot does not know goes up as new; a known one is renamed or moved there
// (and goes up as well where its content changed), and a folder among them takes its own
// content to the pass after. Nor does a walked rename or move stay one when the server entry
// of its item has gone meanwhile: the item is new to the server.
class WalkedItemClassifier
{
public:
    // The sets of the pass whose reply was applied, by item path.
    struct Pass
    {
        const FSNodeMap &renamed;
        const FSNodeMap &moved;
        const FSNodeMap &added;
        // The walk's content of new folders, and that of each folder of the sets above by its
        // item path.
        const NewItemTree &newContent;
        const QHash<QString, int> &contentOf;
    };
    // The sets of the next pass.
    struct NextPass
    {
        FSNodeMap added;
        // The new files of that content, kept compact until their upload batch.
        NewFileList addedFiles;
        FSNodeMap renamed;
        FSNodeMap moved;
        QHash<QString, int> contentOf;
    };

    // modified: the run's modified files, by item path: a known item found changed goes there,
    // and a file taken up as new takes the content the walk found from there.
    WalkedItemClassifier(UserDatabase &database, const QString &syncDirPath, FSFileMap &modified);

    // The walked renames and moves the sync request sent (sent, by new item path) of items
    // whose server entry has gone meanwhile (deleted there, or with a folder deleted there):
    // the applier dropped their rows, and the items, kept where the user put them, are new to
    // the server. A file goes up as new with the next pass (into addedOut); a folder, whose
    // content only a walk lists, waits on the unsynced list for the walk that follows the run
    // at once.
    void takeUpMovesWithoutServerEntry(const FSNodeMap &sent, FSNodeMap &addedOut);
    // The items of the content of the pass's new, renamed and moved folders, each as a node
    // only now, into the sets of the next pass.
    void classifyNewContent(const Pass &pass, NextPass &next);
    // Items were left on the unsynced list that only a walk takes up.
    bool keptContentForAWalk() const { return _keptContentForAWalk; }

private:
    // hasContent: node is a folder whose content holds items; known: the snapshot has a row of
    // its file id. True when node went to next.added.
    bool reclassifyWalkedItem(FSNode &node, bool hasContent, bool known, const Pass &pass, NextPass &next);

    UserDatabase &_database;
    QString _syncDirPath;
    FSFileMap &_modified;
    // The items of a folder share its server id: read once per folder, not once per item.
    FolderRids _folderRids;
    bool _keptContentForAWalk = false;
};
