#pragma once

#include "FileSyncLog.h"

#include <QList>
#include <QString>
#include <QVector>

#include <optional>

class SnapshotWriteQueue;
class UserDatabase;

// The failure rows of the sync log as one walk writes them: read once the walk needs them
// (each walk looks for the rows of uploads whose file went), and kept in step with what the
// walk writes through its queue of writes. An item met at every walk keeps the one row the
// first walk wrote: a new row would count as a new failure of each run, and each would be
// retried for it. Walker thread, for one walk.
class LoggedFailures
{
public:
    // Once: not written where the log holds the row. Anew: written again all the same, a new
    // row that makes its run one that failed.
    enum class Row { Once, Anew };
    // A row that follows its item to another item path.
    struct Move
    {
        QString itemPath;
        QString reason;
        QString newItemPath;
    };

    LoggedFailures(UserDatabase &database, SnapshotWriteQueue &writes);

    // The row that says why the item is not synced.
    void write(const QString &itemPath, bool isDir, const QString &reason, Row row);
    bool contains(const QString &itemPath, const QString &reason);
    // The row of the item and cause gone.
    void drop(const QString &itemPath, const QString &reason);
    // The rows at their items' new item paths, one after another.
    void move(const QVector<Move> &moves);
    // The rows of uploads whose local file (below the sync folder at rootPath) is gone go:
    // nothing of it is left to send.
    void dropRowsOfUploadsGone(const QString &rootPath);

private:
    QList<FileSyncLog> &rows();

    UserDatabase &_database;
    SnapshotWriteQueue &_writes;
    std::optional<QList<FileSyncLog>> _rows;
};
