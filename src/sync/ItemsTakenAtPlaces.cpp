#include "ItemsTakenAtPlaces.h"

#include "RemoteChangeSet.h"
#include "RemoteMetadataPass.h"
#include "SnapshotWriteQueue.h"
#include "UserDatabase.h"

#include <QHash>
#include <QSet>

#include <algorithm>

ItemsTakenAtPlaces::ItemsTakenAtPlaces(FSNodeMap rows)
    : _rows(std::move(rows))
{
}

QStringList ItemsTakenAtPlaces::movedOnTheServer(const RemoteChangeSet &serverChanges, UserDatabase &database,
                                                 const QString &syncDiskId) const
{
    QHash<QString, const FSNode *> byRid;
    for (const FSNode &row : _rows) {
        if (!row.rid.isEmpty())
            byRid.insert(row.rid, &row);
    }
    // The last change of an item stands, as the applier takes them one after another.
    QHash<QString, RemoteChange> last;
    for (int i = 0; i < serverChanges.size(); ++i) {
        const RemoteChange change = serverChanges.at(i);
        if (byRid.contains(change.rid))
            last.insert(change.rid, change);
    }
    QStringList moved;
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        const RemoteChange &change = it.value();
        // A delete is for the delete rules; an entry without its place and name (or without a
        // parent id) changes none.
        if (change.isDeletion() || !change.hasPrid || !change.hasName || change.prid.isEmpty())
            continue;
        const FSNode &row = *byRid.value(it.key());
        // By the folders' places, not by the parent id the row carries (rows of earlier
        // versions may carry a wrong one): a folder this client does not know is another place
        // (unless the top's id is not known either).
        const QString parent = RemoteMetadataPass::parentItemPath(row.item_path);
        const bool atTop = change.prid == syncDiskId;
        const QString folder = atTop ? QString() : database.getItemPathByRid(change.prid);
        const bool movedAway = atTop        ? parent != RemoteMetadataPass::rootPath()
            : folder.isEmpty() ? !syncDiskId.isEmpty()
                               : folder != parent;
        // Case-sensitive: "a.txt" and "A.txt" are two names here.
        if (movedAway || change.fullName() != RemoteMetadataPass::itemName(row.item_path))
            moved << it.key();
    }
    std::sort(moved.begin(), moved.end());
    return moved;
}

bool ItemsTakenAtPlaces::record(UserDatabase &database) const
{
    SnapshotWriteQueue writes(database);
    for (const FSNode &row : _rows)
        writes.add([row](UserDatabase &db) { return db.updateMetadata(row); });
    return writes.flush();
}
