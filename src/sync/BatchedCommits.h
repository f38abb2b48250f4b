#pragma once

#include <QSqlDatabase>

#include <memory>

class DbTransaction;

// The writes of many rows in commits of a few hundred rows (SnapshotWriteQueue::RowsPerCommit),
// not one commit per row: a transaction is opened when a row comes and committed once enough
// rows were written. A walk may find tens of thousands of new items.
class BatchedCommits
{
public:
    // owner and method name the writer for the log, as DbTransaction takes them.
    BatchedCommits(const QSqlDatabase &connection, const char *owner, const char *method);
    ~BatchedCommits();
    BatchedCommits(const BatchedCommits &) = delete;
    BatchedCommits &operator=(const BatchedCommits &) = delete;

    // Commits the rows written since the last commit.
    void finish();
    // Before a row is written.
    void beginRow();
    // After it.
    void endRow();

private:
    QSqlDatabase _connection;
    const char *_owner;
    const char *_method;
    std::unique_ptr<DbTransaction> _transaction;
    int _rows = 0;
};
