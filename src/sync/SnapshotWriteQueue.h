#pragma once

#include <QList>

#include <functional>

class UserDatabase;

// The snapshot writes of one walk, kept until the step that made them ends and then
// written in transactions of a few hundred rows: the walk never holds the database's write
// lock while it reads the disk, and a large walk is not one commit per row.
class SnapshotWriteQueue
{
public:
    using Write = std::function<bool(UserDatabase &)>;
    static constexpr int RowsPerCommit = 500;

    explicit SnapshotWriteQueue(UserDatabase &database);
    ~SnapshotWriteQueue();
    SnapshotWriteQueue(const SnapshotWriteQueue &) = delete;
    SnapshotWriteQueue &operator=(const SnapshotWriteQueue &) = delete;

    void add(Write write);
    int pending() const { return _writes.size(); }
    // Writes everything queued; false when a transaction failed (the writes of that
    // transaction are rolled back and logged, the others stay).
    bool flush();

private:
    UserDatabase &_database;
    QList<Write> _writes;
};
