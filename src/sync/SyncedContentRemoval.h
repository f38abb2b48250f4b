#pragma once

#include <QStringList>

#include <functional>

struct FSNode;
class RemoteMetadataPass;

// Carries out the server's deletion of one local item without destroying anything the
// server does not have. Only the very object the snapshot recorded (same file id) is
// touched. A file goes unless it holds changes of its own (it differs from its snapshot
// row in size, time and checksum, the walk found it modified, or the server refused its
// last upload). A folder goes whole when everything in it is synced; otherwise only its
// synced entries go and the rest stays where it is: new items, modified files, items in
// conflict, links, and a folder the walk leaves out with all it holds. What goes, goes to
// the desktop trash.
class SyncedContentRemoval
{
public:
    // Whether the current walk found the file at an item path modified.
    using ModifiedCheck = std::function<bool(const QString &itemPath)>;

    SyncedContentRemoval(RemoteMetadataPass &pass, ModifiedCheck isLocallyModified);

    // path: where the item is on disk (its recorded place, or where the walk saw it
    // renamed or moved); record: its snapshot row. False when something that was to go
    // could not be removed.
    bool remove(const QString &path, const FSNode &record);
    // The local paths left in place because they hold content that is not synced.
    QStringList keptPaths() const { return _kept; }

private:
    bool holdsLocalChanges(const QString &path, const FSNode &record) const;
    bool isSyncedEntry(const QString &path, const QString &expectedItemPath) const;
    void collectUnsynced(const QString &folder, const QString &folderItemPath);
    bool removeAllButKept(const QString &folder);
    bool holdsKeptEntries(const QString &folder) const;

    RemoteMetadataPass &_pass;
    ModifiedCheck _isLocallyModified;
    QStringList _kept;
};
