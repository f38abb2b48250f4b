#include "DbCheckpointer.h"

#include "ThreadName.h"

#include <QDebug>

#include <sqlite3.h>

namespace {
// As the connections of the client: a writer met at the start waits for it.
constexpr int kBusyTimeoutMs = 30000;
} // namespace

DbCheckpointer::~DbCheckpointer()
{
    stop();
}

bool DbCheckpointer::start(sqlite3 *db, const QByteArray &path)
{
    if (sqlite3_open_v2(path.constData(), &_own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        qWarning() << "no checkpoints on a thread of their own for" << path << sqlite3_errmsg(_own);
        sqlite3_close(_own);
        _own = nullptr;
        return false;
    }
    sqlite3_busy_timeout(_own, kBusyTimeoutMs);
    // A checkpoint syncs the log before it copies it and the file after.
    sqlite3_exec(_own, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    _served = db;
    _thread = std::thread([this] {
        ThreadName::setCurrent("vek-db-ckpt");
        run();
    });
    // Replaces the automatic checkpoint of the served connection.
    sqlite3_wal_hook(db, &DbCheckpointer::committed, this);
    return true;
}

void DbCheckpointer::stop()
{
    if (_served) {
        sqlite3_wal_autocheckpoint(_served, PagesPerCheckpoint);
        _served = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
    sqlite3_close(_own);
    _own = nullptr;
}

// Called by SQLite in the committing thread, after the commit has released its lock.
int DbCheckpointer::committed(void *checkpointer, sqlite3 *, const char *, int pages)
{
    if (pages >= PagesPerCheckpoint) {
        auto *self = static_cast<DbCheckpointer *>(checkpointer);
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            self->_due = true;
        }
        self->_wake.notify_one();
    }
    return SQLITE_OK;
}

void DbCheckpointer::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _due || _stopping; });
        if (_stopping)
            return;
        _due = false;
        lock.unlock();
        const int rc = sqlite3_wal_checkpoint_v2(_own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qWarning() << "checkpoint failed:" << sqlite3_errmsg(_own);
        lock.lock();
    }
}
