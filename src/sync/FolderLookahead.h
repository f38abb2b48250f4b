#pragma once

#include "FolderListing.h"

#include <QByteArray>
#include <QHash>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Lists the folders a walk will enter next on a thread of its own, with the ids of their
// entries, while the walk compares the folder before them: the system calls of one folder
// overlap the comparison of another. The walk asks for the folders it is about to enter and
// takes each listing when it enters the folder; the newest requests are served first, so the
// listings come in the order a depth-first walk takes them.
class FolderLookahead
{
public:
    // Whether the id of an entry is wanted (called on the lister's thread): the walk reads
    // ids of the items it syncs only, as reading one may store it.
    using IdWanted = std::function<bool(const QByteArray &nativeFolder, const FolderListing::Entry &entry)>;
    using IdReader = std::function<QUuid(const QByteArray &nativePath, const FileStatus &status)>;

    FolderLookahead(IdWanted wanted, IdReader reader);
    ~FolderLookahead();
    FolderLookahead(const FolderLookahead &) = delete;
    FolderLookahead &operator=(const FolderLookahead &) = delete;

    // Folders (native paths) the walk will enter, in that order, before those asked earlier.
    void request(const QVector<QByteArray> &folders);
    // The listing of a requested folder once it is ready: false when the folder was never
    // requested or its entries changed since it was listed (the caller lists it itself);
    // listed false when it could not be listed.
    bool take(const QByteArray &folder, bool &listed, QVector<FolderListing::Entry> &entries);

private:
    struct Listing
    {
        FileStatus folder; // as it was before its entries were read
        bool listed = false;
        QVector<FolderListing::Entry> entries;
    };

    void run();

    const IdWanted _wanted;
    const IdReader _reader;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<QByteArray> _queue;
    QHash<QByteArray, int> _requested; // queued or being listed, by folder
    QHash<QByteArray, Listing> _ready;
    bool _stopping = false;
    std::thread _thread;
};
