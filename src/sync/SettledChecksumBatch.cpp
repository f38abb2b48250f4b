#include "SettledChecksumBatch.h"

#include "ThreadName.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A few readers: hashing takes a core each, and the uploads under way need theirs.
constexpr int kMostThreads = 4;
// Fewer files than this are read on the calling thread: starting threads would cost more.
constexpr int kFilesPerThread = 8;

} // namespace

int SettledChecksumBatch::threadCount()
{
    return std::max(1, std::min(kMostThreads, QThread::idealThreadCount()));
}

QVector<SettledChecksum> SettledChecksumBatch::take(const QStringList &paths, const Stopped &stopped,
                                                   QVector<qint64> *startedMs)
{
    QVector<SettledChecksum> results(paths.size());
    if (startedMs)
        startedMs->fill(0, paths.size());
    // Written by index from every reader: no detaching on the way.
    SettledChecksum *const out = results.data();
    qint64 *const started = startedMs ? startedMs->data() : nullptr;
    std::atomic<int> next{0};
    const auto read = [&] {
        for (int at = next++; at < paths.size(); at = next++) {
            if (stopped && stopped())
                return;
            if (started)
                started[at] = QDateTime::currentMSecsSinceEpoch();
            out[at] = SettledChecksum::take(paths.at(at));
        }
    };
    const int threads = std::min(threadCount(), int(paths.size() / kFilesPerThread));
    std::vector<std::thread> helpers;
    helpers.reserve(std::max(0, threads - 1));
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back([&read] {
            ThreadName::setCurrent("vek-sync-md5");
            read();
        });
    read();
    for (std::thread &helper : helpers)
        helper.join();
    return results;
}
