/*
 * Keeps at most one transaction open: beginRow opens it if none is, and a full batch, finish or
 * the destructor commits it.
 */
#include "BatchedCommits.h"

#include "DbTransaction.h"
#include "SnapshotWriteQueue.h"

#include <utility>

BatchedCommits::BatchedCommits(const QSqlDatabase &connection, const char *owner, const char *method)
    : _connection(connection)
    , _owner(owner)
    , _method(method)
{
}

BatchedCommits::~BatchedCommits()
{
    finish();
}

void BatchedCommits::finish()
{
    if (_transaction)
        std::exchange(_transaction, nullptr)->commit();
}

void BatchedCommits::beginRow()
{
    if (!_transaction)
        _transaction = std::make_unique<DbTransaction>(_connection, _owner, _method);
}

void BatchedCommits::endRow()
{
    // Needs a beginRow before it, since the commit takes an open transaction for granted. _rows
    // counts on across finish.
    if (++_rows % SnapshotWriteQueue::RowsPerCommit == 0)
        std::exchange(_transaction, nullptr)->commit();
}
