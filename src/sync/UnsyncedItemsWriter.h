#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

#include <functional>

class UserDatabase;
class WalkSnapshot;
struct WalkResult;

// The rows one walk puts on the unsynced list (UserDatabase::updateUnsyncedItems): the items it
// leaves for the run to sync. One transaction, written a few hundred rows at a time: the rows
// of a first walk of 100,000 files held at once as QVariant lists took about 18 MB beside its
// result. Stopped or failed, nothing of it is kept, as when the rows went in one call.
// Walker thread, once a walk has reported.
class UnsyncedItemsWriter
{
public:
    // stopped: whether the walk was asked to stop, asked as the rows are gathered.
    UnsyncedItemsWriter(UserDatabase &database, WalkSnapshot &snapshot, std::function<bool()> stopped);

    // The walk's new items that no row knows, the files it found modified, the conflicts of the
    // sync log, and the files left to settle (waiting: by item path, the time they had).
    void write(const WalkResult &result, const QMap<QString, quint32> &waiting);

private:
    // Looks the ids of the new items up in few queries before they are asked one by one.
    void prefetchNewIds(const WalkResult &result);
    void addNewItems(const WalkResult &result);
    void add(QVariantList item);
    void writeBatch();

    UserDatabase &_database;
    WalkSnapshot &_snapshot;
    const std::function<bool()> _stopped;
    QList<QVariantList> _batch;
    bool _written = false;
    int _rows = 0;
};
