/*
 * Gathers row writes and runs them in the order added, at most RowsPerCommit to a transaction.
 * add() only stores; flush() does the writing, and the destructor flushes the rest. A batch whose
 * write fails is rolled back whole, while later batches still run.
 */
#include "SnapshotWriteQueue.h"

#include "DbTransaction.h"
#include "UserDatabase.h"

#include <QSqlDatabase>

SnapshotWriteQueue::SnapshotWriteQueue(UserDatabase &database)
    : _database(database)
{
}

SnapshotWriteQueue::~SnapshotWriteQueue()
{
    flush();
}

void SnapshotWriteQueue::add(Write write)
{
    _writes << std::move(write);
}

bool SnapshotWriteQueue::flush()
{
    bool allWritten = true;
    // The list is emptied first, so a failed batch is not tried again by the next flush.
    const QList<Write> writes = std::exchange(_writes, {});
    for (int first = 0; first < writes.size(); first += RowsPerCommit) {
        DbTransaction transaction(QSqlDatabase::database(_database.connectionName(), false), "SnapshotWriteQueue",
                                  "flush", _database.connectionName().isEmpty());
        if (!transaction.isActive()) {
            allWritten = false;
            continue;
        }
        bool batchWritten = true;
        const int last = qMin(first + RowsPerCommit, writes.size());
        for (int index = first; index < last && batchWritten; ++index)
            batchWritten = writes.at(index)(_database);
        if (!batchWritten) {
            transaction.rollback();
            allWritten = false;
            continue;
        }
        // commit() comes first so that an earlier failure cannot skip it.
        allWritten = transaction.commit() && allWritten;
    }
    return allWritten;
}
