#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// Puts a finished download's bytes on the disk (fdatasync of its staging file) before the file
// takes its final name: a power cut after the placement then finds the whole file there, not
// an empty or torn one that its records call synced. The flush runs on a pool of threads kept
// for it, so that downloads flush side by side while their acknowledgements are on the way,
// and no flush waits on the GUI thread or on the writer of the sync's records.
//
// The answer comes back through the receiver's event loop. Destroying the flush waits for a
// flush under way (the receiver owns it, and so outlives the answer being posted); an answer
// posted and not yet delivered goes with the receiver.
class StagingFileFlush
{
public:
    // flushed: whether the bytes reached the disk; errorText says why not.
    using Handler = std::function<void(bool flushed, const QString &errorText)>;

    StagingFileFlush(const QString &path, QObject *receiver, Handler handler);
    ~StagingFileFlush();
    StagingFileFlush(const StagingFileFlush &) = delete;
    StagingFileFlush &operator=(const StagingFileFlush &) = delete;

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = true;
    };
    std::shared_ptr<Shared> _shared;
};
