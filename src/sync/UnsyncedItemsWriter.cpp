/*
 * Gathers the items a walk leaves to be synced and puts them on the unsynced list in one
 * transaction. write() has the snapshot look the new ids up in bulk, then passes rows to add(),
 * which hands them on in batches through writeBatch(). _written carries the outcome from batch to
 * batch: after a failure the later ones are dropped unsent and the commit is skipped.
 */
#include "UnsyncedItemsWriter.h"

#include "DbTransaction.h"
#include "FileSyncLog.h"
#include "RemoteMetadataPass.h"
#include "SnapshotWriteQueue.h"
#include "UserDatabase.h"
#include "WalkResult.h"
#include "WalkSnapshot.h"

#include <QSqlDatabase>

UnsyncedItemsWriter::UnsyncedItemsWriter(UserDatabase &database, WalkSnapshot &snapshot,
                                         std::function<bool()> stopped)
    : _database(database)
    , _snapshot(snapshot)
    , _stopped(std::move(stopped))
{
}

void UnsyncedItemsWriter::write(const WalkResult &result, const QMap<QString, quint32> &waiting)
{
    prefetchNewIds(result);
    DbTransaction transaction(QSqlDatabase::database(_database.connectionName(), false), "UnsyncedItemsWriter",
                              __func__);
    // Without an open transaction the batches could not be taken back together, so this counts as
    // a failed write from the start and writeBatch() sends nothing.
    _written = transaction.isActive();
    addNewItems(result);
    for (const FSNode &node : qAsConst(result.modified))
        add(QVariantList{node.item_path, node.last_modified});
    for (const FileSyncLog &log : _database.findFileSyncLogList(SyncLogConflicts))
        add(QVariantList{log.item_path, log.sync_timestamp});
    // Kept through the end of the run (not deletable yet): a later walk of the unsynced
    // folders finds them once they have settled, even when no event comes for them again.
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        add(QVariantList{it.key(), it.value(), 0});
    writeBatch();
    if (_stopped() || _rows == 0 || !_written)
        return;
    transaction.commit();
}

void UnsyncedItemsWriter::prefetchNewIds(const WalkResult &result)
{
    QVector<QUuid> ids;
    const auto collect = [&result, &ids](int item, const QString &) {
        ids << result.newContent.id(item);
        return true;
    };
    for (const FSNode &node : result.added) {
        ids << QUuid(node.fileid);
        if (node.is_dir)
            result.newContent.forEachItem(result.newContent.contentOf(node.item_path), node.item_path, collect);
    }
    _snapshot.prefetch(ids);
}

void UnsyncedItemsWriter::addNewItems(const WalkResult &result)
{
    const NewItemTree &content = result.newContent;
    const auto addNew = [this, &content](int item, const QString &folderItemPath) {
        if (_stopped())
            return false;
        if (!_snapshot.contains(content.id(item)))
            add(QVariantList{RemoteMetadataPass::childItemPath(folderItemPath, content.name(item)),
                             content.lastModified(item)});
        return true;
    };
    for (const FSNode &node : result.added) {
        // Asked here as well as in addNew, whose false answer does not leave this loop over the
        // added items.
        if (_stopped())
            return;
        if (!_snapshot.contains(QUuid(node.fileid)))
            add(QVariantList{node.item_path, node.last_modified});
        if (node.is_dir)
            content.forEachItem(content.contentOf(node.item_path), node.item_path, addNew);
    }
}

void UnsyncedItemsWriter::add(QVariantList item)
{
    _batch << item;
    // Counts rows already flushed too, so write() can tell a walk without rows from one whose last
    // batch has just gone out.
    ++_rows;
    if (_batch.size() >= SnapshotWriteQueue::RowsPerCommit)
        writeBatch();
}

void UnsyncedItemsWriter::writeBatch()
{
    // An empty batch counts as written: when the rows fill the last batch exactly, write() still
    // calls this with nothing left.
    _written = _written && (_batch.isEmpty() || _database.updateUnsyncedItems(_batch));
    _batch.clear();
}
