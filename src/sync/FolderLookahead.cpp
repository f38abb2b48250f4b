/*
 * Reads folder listings on a worker thread and hands each one over once. request() queues paths
 * and counts them, run() lists them one at a time into _ready, and take() waits for a counted
 * folder and removes its listing. One mutex guards the queue, counts, results and stop flag, and
 * one condition variable wakes both sides.
 */
#include "FolderLookahead.h"

#include "ThreadName.h"

// _thread must stay the last member: run() starts during construction and uses the mutex, queue
// and flag at once.
FolderLookahead::FolderLookahead(IdWanted wanted, IdReader reader)
    : _wanted(std::move(wanted))
    , _reader(std::move(reader))
    , _thread([this] {
        ThreadName::setCurrent("vek-sync-look");
        run();
    })
{
}

FolderLookahead::~FolderLookahead()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

void FolderLookahead::request(const QVector<QByteArray> &folders)
{
    if (folders.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Pushed in reverse to keep the given order: A, B requested while X is queued gives A, B,
        // X.
        for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
            _queue.push_front(*folder);
            ++_requested[*folder];
        }
    }
    _changed.notify_all();
}

bool FolderLookahead::take(const QByteArray &folder, bool &listed, QVector<FolderListing::Entry> &entries)
{
    Listing listing;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            const auto ready = _ready.find(folder);
            if (ready != _ready.end()) {
                listing = std::move(ready.value());
                _ready.erase(ready);
                break;
            }
            if (!_requested.contains(folder))
                return false;
            _changed.wait(lock);
        }
    }
    // Listed while the walk was in other folders: an item moved in since from a folder listed
    // later would be in neither listing, and taken for deleted.
    if (!FileStatus::of(folder).sameItemUnmodified(listing.folder))
        return false;
    listed = listing.listed;
    entries = std::move(listing.entries);
    return true;
}

void FolderLookahead::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _stopping || !_queue.empty(); });
        if (_stopping)
            return;
        const QByteArray folder = _queue.front();
        _queue.pop_front();
        // Unlocked for the disk reads and both callbacks, so that request() and take() of finished
        // folders are not held up.
        lock.unlock();

        Listing listing;
        listing.folder = FileStatus::of(folder);
        listing.listed = FolderListing::list(folder, listing.entries);
        QByteArray path = folder + '/';
        const int prefix = path.size();
        for (FolderListing::Entry &entry : listing.entries) {
            if (_wanted(folder, entry)) {
                path.resize(prefix);
                path += entry.name;
                entry.id = _reader(path, entry.status);
            }
        }

        lock.lock();
        // The count drops and the result appears under one lock; otherwise take() could find
        // neither and return false.
        if (--_requested[folder] <= 0)
            _requested.remove(folder);
        _ready.insert(folder, std::move(listing));
        _changed.notify_all();
    }
}
