/*
 * Moves checkpoint work off the committing thread. The commit hook sets a flag and wakes the
 * worker, which runs the checkpoint on its own connection. Both flags are shared under the mutex,
 * and stop() joins the worker before closing that connection.
 */
#include "WalCheckpointer.h"

#include <QDebug>

#include <sqlite3.h>

WalCheckpointer::~WalCheckpointer()
{
    stop();
}

bool WalCheckpointer::start(sqlite3 *db, const QByteArray &path)
{
    // NOMUTEX is enough because start(), the worker and stop() use this connection one after
    // another, never at once.
    if (sqlite3_open_v2(path.constData(), &_own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        qCritical() << "the checkpointer cannot open" << path << sqlite3_errmsg(_own);
        // SQLite usually hands back a handle even when opening fails, and it must be closed.
        sqlite3_close(_own);
        _own = nullptr;
        return false;
    }
    // A checkpoint syncs the log before it copies it and the database after.
    sqlite3_exec(_own, "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    _thread = std::thread([this] { run(); });
    // Replaces the automatic checkpoint of the serving connection.
    sqlite3_wal_hook(db, &WalCheckpointer::committed, this);
    return true;
}

void WalCheckpointer::stop()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    // Not joinable after a failed start or an earlier stop(), so the destructor may call this
    // again.
    if (_thread.joinable())
        _thread.join();
    sqlite3_close(_own);
    _own = nullptr;
}

// Called by SQLite in the committing thread, after the commit has released its lock.
int WalCheckpointer::committed(void *checkpointer, sqlite3 *, const char *, int pages)
{
    // pages is the whole log's length, not this commit's share: 999 does nothing, 1000 wakes the
    // worker.
    if (pages >= PagesPerCheckpoint) {
        auto *self = static_cast<WalCheckpointer *>(checkpointer);
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            self->_due = true;
        }
        self->_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _due || _stopping; });
        if (_stopping)
            return;
        // Cleared before the checkpoint, so a commit arriving meanwhile causes another round.
        _due = false;
        lock.unlock();
        int logged = 0;
        int copied = 0;
        const int rc = sqlite3_wal_checkpoint_v2(_own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qWarning() << "checkpoint failed:" << sqlite3_errmsg(_own);
        lock.lock();
    }
}
