#pragma once

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Keeps a database's write-ahead log short without making any commit wait for the disk.
// The serving connection's commits only append to the log; once they have added enough
// pages, a thread of its own, over a connection of its own, copies them back into the
// database and syncs it (a passive checkpoint, which never holds up the writer). SQLite's
// own automatic checkpoint would do that inside the commit that crosses the mark.
class WalCheckpointer
{
public:
    WalCheckpointer() = default;
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Takes over the checkpoints of db, a connection in WAL mode to the file at path.
    bool start(sqlite3 *db, const QByteArray &path);
    // Ends the thread; the last connection to close checkpoints what is left.
    void stop();

    // Log pages after which a checkpoint runs (SQLite's default mark).
    static constexpr int PagesPerCheckpoint = 1000;

private:
    static int committed(void *checkpointer, sqlite3 *db, const char *name, int pages);
    void run();

    sqlite3 *_own = nullptr;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _due = false;
    bool _stopping = false;
};
