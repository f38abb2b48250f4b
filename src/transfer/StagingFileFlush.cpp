#include "StagingFileFlush.h"

#include "DiskFlush.h"
#include "ThreadName.h"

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

} // namespace

StagingFileFlush::StagingFileFlush(const QString &path, QObject *receiver, Handler handler)
    : _shared(std::make_shared<Shared>())
{
    const std::shared_ptr<Shared> shared = _shared;
    flushPool().start([shared, path, receiver, handler] {
        ThreadName::setCurrent("vek-dl-flush");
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
