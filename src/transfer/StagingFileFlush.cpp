#include "StagingFileFlush.h"

#include "DiskFlush.h"
#include "ThreadName.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <cerrno>
#include <cstring>

namespace {

// Flushes of many small files at once share the file system's journal commits: more of them
// side by side cost little more than one.
const int kFlushThreads = 8;
const int kIdleThreadMs = 60 * 1000;
const int kAheadPriority = 1;

// Made once and kept for the process's life, like the writers' pool.
QThreadPool &flushPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(kFlushThreads);
        made->setExpiryTimeout(kIdleThreadMs);
        return made;
    }();
    return *pool;
}

// The data and the size of the file; its name is made by the placement, whose folder is
// flushed before the records say it is there.
bool flushFile(const QString &path, QString &errorText)
{
    if (gAppFlushToDisk(path, true))
        return true;
    errorText = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// The flush ahead under way for each file, by the number it was started with. Kept for the
// process's life, like the pool whose threads use it.
struct FlushesAhead
{
    std::mutex mutex;
    std::condition_variable ended;
    QHash<QString, quint64> running;
    quint64 started = 0;
};

FlushesAhead &flushesAhead()
{
    static FlushesAhead *const flushes = new FlushesAhead;
    return *flushes;
}

// The flush ahead of the file under way now, or 0.
quint64 flushAheadUnderWay(const QString &path)
{
    FlushesAhead &flushes = flushesAhead();
    std::lock_guard<std::mutex> lock(flushes.mutex);
    return flushes.running.value(path, 0);
}

void waitForFlushAhead(const QString &path, quint64 number)
{
    if (number == 0)
        return;
    FlushesAhead &flushes = flushesAhead();
    std::unique_lock<std::mutex> lock(flushes.mutex);
    flushes.ended.wait(lock, [&] { return flushes.running.value(path, 0) != number; });
}

void flushAheadOnPool(const QString &path)
{
    ThreadName::setCurrent("vek-dl-flush");
    const int error = gAppFlushToDisk(path, true) ? 0 : errno;
    // A file gone already (the download cancelled or discarded) needs nothing more.
    if (error != 0 && error != ENOENT) {
        qWarning().noquote() << "the staging file" << path
                             << "did not reach the disk:" << QString::fromLocal8Bit(std::strerror(error));
        QFile::remove(path);
    }
    FlushesAhead &flushes = flushesAhead();
    std::lock_guard<std::mutex> lock(flushes.mutex);
    flushes.running.remove(path);
    flushes.ended.notify_all();
}

} // namespace

bool StagingFileFlush::flushAhead(const QString &path)
{
    {
        FlushesAhead &flushes = flushesAhead();
        std::lock_guard<std::mutex> lock(flushes.mutex);
        if (flushes.running.contains(path))
            return false;
        flushes.running.insert(path, ++flushes.started);
    }
    // Before every flush queued after it, so that none of those holds a thread waiting for it.
    flushPool().start([path] { flushAheadOnPool(path); }, kAheadPriority);
    return true;
}

StagingFileFlush::StagingFileFlush(const QString &path, QObject *receiver, Handler handler)
    : _shared(std::make_shared<Shared>())
{
    const std::shared_ptr<Shared> shared = _shared;
    const quint64 ahead = flushAheadUnderWay(path);
    flushPool().start([shared, path, receiver, handler, ahead] {
        ThreadName::setCurrent("vek-dl-flush");
        waitForFlushAhead(path, ahead);
        QString errorText;
        const bool flushed = flushFile(path, errorText);
        // Posted while the flush still counts as running: the receiver is there.
        QMetaObject::invokeMethod(
            receiver, [handler, flushed, errorText] { handler(flushed, errorText); }, Qt::QueuedConnection);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->running = false;
        shared->ended.notify_all();
    });
}

StagingFileFlush::~StagingFileFlush()
{
    std::unique_lock<std::mutex> lock(_shared->mutex);
    _shared->ended.wait(lock, [this] { return !_shared->running; });
}
