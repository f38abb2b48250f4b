#include "DbConnectionPool.h"

#include "DbConnection.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadStorage>

namespace {

// A thread keeps at most this many connections nobody uses; the least recently used goes.
constexpr int kMaxKeptConnections = 8;

// How often each file (by its key) was closed for good: a connection opened before the
// last closing is not handed out again. Shared by all threads.
class ClosedFiles
{
public:
    static quint64 count(const QString &fileKey)
    {
        QMutexLocker locker(&mutex());
        return counts().value(fileKey);
    }
    static void add(const QString &fileKey)
    {
        QMutexLocker locker(&mutex());
        ++counts()[fileKey];
    }

private:
    static QMutex &mutex()
    {
        static QMutex instance;
        return instance;
    }
    static QHash<QString, quint64> &counts()
    {
        static QHash<QString, quint64> instance;
        return instance;
    }
};

struct Kept
{
    std::shared_ptr<DbConnection> connection;
    quint64 closedCount = 0;
    quint64 lastUse = 0;

    bool inUse() const { return connection.use_count() > 1; }
    bool stillServes() const
    {
        return connection->isSameFileAtPath() && ClosedFiles::count(connection->fileKey()) == closedCount;
    }
};

// The connections of one thread, by the path they were asked for. Deleted (and with it
// every connection nobody holds) when the thread ends; the main thread's when the
// application object goes.
struct ThreadConnections
{
    QHash<QString, Kept> byPath;
    quint64 uses = 0;

    void dropStale()
    {
        for (auto it = byPath.begin(); it != byPath.end();) {
            if (it.value().stillServes())
                ++it;
            else
                it = byPath.erase(it);
        }
    }
    void dropLeastRecentlyUnused()
    {
        auto oldest = byPath.end();
        for (auto it = byPath.begin(); it != byPath.end(); ++it) {
            if (!it.value().inUse() && (oldest == byPath.end() || it.value().lastUse < oldest.value().lastUse))
                oldest = it;
        }
        if (oldest != byPath.end())
            byPath.erase(oldest);
    }
};

ThreadConnections &connectionsOfThisThread()
{
    static QThreadStorage<ThreadConnections *> storage;
    if (!storage.hasLocalData())
        storage.setLocalData(new ThreadConnections);
    return *storage.localData();
}

} // namespace

std::shared_ptr<DbConnection> DbConnectionPool::acquire(const QString &path, const QString &connectOptions,
                                                        bool &fresh)
{
    ThreadConnections &connections = connectionsOfThisThread();
    // A connection to a removed or replaced file closes before a new one opens the path: it
    // holds the old file open, and the old file's write-ahead log, still at the path, must
    // be gone (checkpointed and removed by that closing) before a new file there is read.
    connections.dropStale();
    const auto found = connections.byPath.find(path);
    if (found != connections.byPath.end()) {
        found.value().lastUse = ++connections.uses;
        fresh = false;
        return found.value().connection;
    }
    fresh = true;
    // Counted before the open: a sign-out that closes the file while this connection opens
    // makes it stale at once instead of letting this thread keep it.
    const quint64 closedBeforeOpen = ClosedFiles::count(DbConnection::fileKeyOf(path));
    auto connection = std::make_shared<DbConnection>(path, connectOptions);
    if (!connection->isOpen())
        return connection;
    if (connections.byPath.size() >= kMaxKeptConnections)
        connections.dropLeastRecentlyUnused();
    connections.byPath.insert(path, {connection, closedBeforeOpen, ++connections.uses});
    return connection;
}

void DbConnectionPool::discard(const std::shared_ptr<DbConnection> &connection)
{
    ThreadConnections &connections = connectionsOfThisThread();
    for (auto it = connections.byPath.begin(); it != connections.byPath.end(); ++it) {
        if (it.value().connection == connection) {
            connections.byPath.erase(it);
            return;
        }
    }
}

void DbConnectionPool::closeFile(const QString &path)
{
    ClosedFiles::add(DbConnection::fileKeyOf(path));
    connectionsOfThisThread().dropStale();
}
