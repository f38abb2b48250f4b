#pragma once

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Keeps the write-ahead log of a file short without making a commit of the application
// thread wait for the disk. SQLite's automatic checkpoint runs inside the commit that
// crosses its mark and syncs the log and the file there: on a busy disk the application
// thread stood still for up to seconds. Here such a commit only wakes a thread of the
// checkpointer's own, which copies the log back over a connection of its own (a passive
// checkpoint, which never holds up a writer or a reader).
class DbCheckpointer
{
public:
    DbCheckpointer() = default;
    ~DbCheckpointer();
    DbCheckpointer(const DbCheckpointer &) = delete;
    DbCheckpointer &operator=(const DbCheckpointer &) = delete;

    // Takes over the checkpoints of db, a connection in WAL mode to the file at path.
    bool start(sqlite3 *db, const QByteArray &path);
    // Gives the checkpoints back to db and ends the thread.
    void stop();

    // Log pages after which a checkpoint runs (SQLite's own mark).
    static constexpr int PagesPerCheckpoint = 1000;

private:
    static int committed(void *checkpointer, sqlite3 *db, const char *name, int pages);
    void run();

    sqlite3 *_served = nullptr;
    sqlite3 *_own = nullptr;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _due = false;
    bool _stopping = false;
};
