#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The kernel's file-change notifications for a set of folders (the stand-in for
// ReadDirectoryChangesW). One watch covers one folder and its direct entries; the caller
// adds a watch per folder to cover a tree. Not thread-safe: one thread owns it.
class InotifyWatcher
{
public:
    // What happened, as bits of Event::what.
    enum What : unsigned {
        Created = 1u << 0,
        Deleted = 1u << 1,
        Modified = 1u << 2,        // data written
        ClosedAfterWrite = 1u << 3,
        AttributesChanged = 1u << 4, // times, permissions, extended attributes
        MovedFrom = 1u << 5,
        MovedTo = 1u << 6,
        WatchedFolderDeleted = 1u << 7,
        WatchedFolderMoved = 1u << 8,
        WatchRemoved = 1u << 9,      // the kernel dropped the watch (folder gone or unmounted)
        Overflow = 1u << 10,         // events were lost; the watch descriptor is -1
        IsFolder = 1u << 11,
    };
    // Which events a watch reports.
    enum Scope {
        Everything,     // entries created, deleted, written, touched, moved; the folder itself
        CreationsOnly,  // entries created or moved in; the folder itself
    };
    enum AddResult { WatchAdded, WatchLimitReached, WatchFailed };

    struct Event
    {
        int watch = -1;
        unsigned what = 0;
        // Pairs the MovedFrom and MovedTo halves of one rename; 0 otherwise.
        unsigned cookie = 0;
        // The entry's name in the watched folder; empty for events of the folder itself.
        QString name;
    };

    InotifyWatcher();
    ~InotifyWatcher();
    InotifyWatcher(const InotifyWatcher &) = delete;
    InotifyWatcher &operator=(const InotifyWatcher &) = delete;

    bool isValid() const { return _fd >= 0; }
    // Readable when events wait (for a socket notifier); -1 when not valid.
    int descriptor() const { return _fd; }

    // Adding a folder watched already returns its existing watch. watch is -1 unless added;
    // error is the system's error text on failure.
    AddResult addWatch(const QString &folder, Scope scope, int *watch, QString *error = nullptr);
    void removeWatch(int watch);
    // Every event queued now; an empty list when none waits.
    QList<Event> readEvents();

    // The per-user limit of watches (fs.inotify.max_user_watches); 0 when unknown.
    static int maxUserWatches();

private:
    int _fd = -1;
};
