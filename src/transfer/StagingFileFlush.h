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
//
// A large file is flushed ahead as its blocks land (flushAhead), so that the flush after its
// last block has little left to wait for. The disk tells a failed write-back to one flush
// only, so a flush ahead that fails removes the file: its bytes are never placed, and a later
// run finds no file and starts over. A flush of the file waits for the flushes ahead under
// way, so that it never answers before one of them has failed.
class StagingFileFlush
{
public:
    // flushed: whether the bytes reached the disk; errorText says why not.
    using Handler = std::function<void(bool flushed, const QString &errorText)>;

    StagingFileFlush(const QString &path, QObject *receiver, Handler handler);
    ~StagingFileFlush();
    StagingFileFlush(const StagingFileFlush &) = delete;
    StagingFileFlush &operator=(const StagingFileFlush &) = delete;

    // Starts a flush of what is written in the file so far, and returns at once; nobody waits
    // for it but a later flush of the file. False, starting none, while one is under way.
    static bool flushAhead(const QString &path);

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = true;
    };
    std::shared_ptr<Shared> _shared;
};
