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
//
// Where the same walk moved another item onto the place of a deleted item that the server
// keeps (a file of a newer version, a folder with content not seen here), both are kept: the
// file steps aside on the server to a free name beside it, where its new version comes down,
// and the move takes its place; the folder stays, and the content of the folder moved onto
// it moves into it (an item whose name the server's content holds there beside it, under a
// free name).
class LocalDeletionCheck
{
public:
    struct Deletion
    {
        QString rid;
        bool isDir = false;
        QString itemPath;
    };

    // A file kept on the server whose place a walked move takes, and the item path of the
    // free name it takes there.
    struct SetAside
    {
        FSNode item;
        QString itemPath;
    };

    // serverChanges: the server's change set since the revision the request will carry.
    LocalDeletionCheck(UserDatabase &database, const RemoteChangeSet &serverChanges, const QString &syncDir);

    // The items the walk found elsewhere: movedNow by server id, those whose rename or move
    // the request sends; movedLater by file id, the items inside new folders, whose move goes
    // with a later pass. Before decide.
    void setFoundElsewhere(QSet<QString> movedNow, QSet<QString> movedLater);
    // The item paths the walk's renames and moves take, each with whether a folder takes it.
    // Before decide.
    void setPlacesTaken(QHash<QString, bool> placesTaken);
    // Decides for the walk's removed items (keyed by item path), in key order; items the
    // snapshot does not know are left out.
    void decide(const FSNodeMap &removed);
    QList<Deletion> deletions() const { return _deletions; }
    // The removed items whose delete is not sent whole.
    QList<FSNode> keptItems() const { return _kept; }
    // The removed folders whose delete waits for a later pass (see setFoundElsewhere).
    QList<FSNode> heldItems() const { return _held; }
    // The removed files the server keeps whose place a walked move takes.
    QList<SetAside> setAsideItems() const { return _setAside; }
    // The removed folders the server keeps whose place a walked folder move takes: they stay,
    // the moved folder's content goes into them.
    QList<FSNode> takenOverFolders() const { return _takenOver; }
    // The item path an item named name takes when it moves into the folder (by server id and
    // item path): its own name, else, where the server's changes bring that name into the
    // folder, a free one beside it; null when none can be made.
    QString itemPathMovedInto(const QString &folderRid, const QString &folderItemPath, const QString &name) const;

    // Makes the kept folders here again (recorded with their new file ids, as the program's
    // own changes) and writes a sync-log row for each kept item. A kept folder whose place holds
    // a folder no row knows (made there anew by the user, while the server moved the kept one
    // elsewhere) leaves that folder the user's: it is made where the server's changes put it.
    void keepWhatTheServerChanged(const QString &syncDir);

private:
    void decideFolder(const FSNode &folder, const QString &rid);
    // The item path of the snapshot folder that holds the server's item under prid, through
    // the folders of the change set the snapshot does not know; null when there is none.
    QString knownFolderOf(QString prid) const;
    bool isUnseen(const FSNode &row) const;
    // The item path the server's changes give the folder (its new name in a folder known
    // here); null when they do not name it, or its folder is not known here.
    QString serverItemPathOf(const QString &folderRid) const;
    // The snapshot path of the folder the server now holds a known item in differs from its
    // row's: the server moved it.
    bool movedOnTheServer(const FSNode &row, const RemoteChange &change) const;
    // A free item path beside the file, here, in the snapshot and among the server's changes;
    // null when none can be made.
    QString freeItemPathBeside(const FSNode &file) const;
    // The first free "name(n).ext" beside itemPath: nothing on disk, no row, no name of namesTaken.
    QString freeItemPathNear(const QString &itemPath, const QSet<QString> &namesTaken) const;

    UserDatabase &_database;
    const QString _syncDir;
    // The names of the items the change set names, wherever they are.
    QSet<QString> _serverNames;
    // Parent's server id -> the names the change set brings into that folder.
    QHash<QString, QSet<QString>> _namesIn;
    // Server id -> parent's server id, and name, of the folders the change set names.
    QHash<QString, QString> _parentOfFolder;
    QHash<QString, QString> _nameOfFolder;
    // Files whose server version is newer than their rows.
    QSet<QString> _newerFiles;
    // The snapshot folders that hold the server's unseen items.
    QStringList _unseenIn;

    QSet<QString> _movedNow;
    QSet<QString> _movedLater;
    QHash<QString, bool> _placesTaken;

    QList<Deletion> _deletions;
    QList<FSNode> _kept;
    QList<FSNode> _held;
    QList<SetAside> _setAside;
    QList<FSNode> _takenOver;
    QStringList _foldersToRestore;
};
