#pragma once

#include "FSNode.h"
#include "RemoteChange.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class RemoteChangeSet;
class UserDatabase;

// Which of a walk's local deletions the sync request sends. A local delete removes only what
// this client has seen: the server's changes since the client's revision name what the server
// holds that the snapshot does not (a file of a newer version than its row, an item with no
// row), and such an item wins over the delete, as a local change wins over the server's. A
// file deleted here is then not deleted there; the run's own sync request brings its change
// again, and its new version comes down. A folder deleted here loses on the server only what
// this client had seen: it stays with the folders that lead to what it keeps (made here again),
// and the rest of its content is deleted item by item. Rows whose server version this client
// never received (a download still owed, a conflict) count as unseen too, and so do items the
// server moved into the folder.
//
// What the same walk found elsewhere in the sync folder (the same file id) was moved, not
// deleted: it is never named by a folder's delete, nor kept there as unseen content. Its move
// goes first in the request, before the deletes; a folder holding an item whose move waits
// for its new folder to exist on the server waits with its delete for that pass.
class LocalDeletionCheck
{
public:
    struct Deletion
    {
        QString rid;
        bool isDir = false;
        QString itemPath;
    };

    // serverChanges: the server's change set since the revision the request will carry.
    LocalDeletionCheck(UserDatabase &database, const RemoteChangeSet &serverChanges);

    // The items the walk found elsewhere: movedNow by server id, those whose rename or move
    // the request sends; movedLater by file id, the items inside new folders, whose move goes
    // with a later pass. Before decide.
    void setFoundElsewhere(QSet<QString> movedNow, QSet<QString> movedLater);
    // Decides for the walk's removed items (keyed by item path), in key order; items the
    // snapshot does not know are left out.
    void decide(const FSNodeMap &removed);
    QList<Deletion> deletions() const { return _deletions; }
    // The removed items whose delete is not sent whole.
    QList<FSNode> keptItems() const { return _kept; }
    // The removed folders whose delete waits for a later pass (see setFoundElsewhere).
    QList<FSNode> heldItems() const { return _held; }

    // Makes the kept folders here again (recorded with their new file ids, as the program's
    // own changes) and writes a sync-log row for each kept item.
    void keepWhatTheServerChanged(const QString &syncDir);

private:
    void decideFolder(const FSNode &folder, const QString &rid);
    // The item path of the snapshot folder that holds the server's item under prid, through
    // the folders of the change set the snapshot does not know; null when there is none.
    QString knownFolderOf(QString prid) const;
    bool isUnseen(const FSNode &row) const;
    // The snapshot path of the folder the server now holds a known item in differs from its
    // row's: the server moved it.
    bool movedOnTheServer(const FSNode &row, const RemoteChange &change) const;

    UserDatabase &_database;
    // Server id -> parent's server id, of the folders the change set names.
    QHash<QString, QString> _parentOfFolder;
    // Files whose server version is newer than their rows.
    QSet<QString> _newerFiles;
    // The snapshot folders that hold the server's unseen items.
    QStringList _unseenIn;

    QSet<QString> _movedNow;
    QSet<QString> _movedLater;

    QList<Deletion> _deletions;
    QList<FSNode> _kept;
    QList<FSNode> _held;
    QStringList _foldersToRestore;
};
