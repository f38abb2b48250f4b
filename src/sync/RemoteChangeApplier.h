#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

struct FSNode;
struct RemoteChange;
class RemoteMetadataHandler;
class RemoteMetadataPass;

// Applies one collected remote change (not a deletion) to the sync folder and the snapshot,
// for the second pass of the remote change applier: for a known item its rename, its move,
// new content (marked for the run's download step) and its note; for a new item the folder,
// the placeholder or download mark of the file, or the mapping of a folder this client made.
//
// Names from the server are single names or nothing: "..", "/", "\" or an empty name refuse
// the change, and the content of a refused folder is refused with it. An item whose parent
// folder is not known yet is not applied but answered Waiting, so that it can be tried again
// once the parent exists. Renames compare names case-sensitively. An item whose local path the
// file system cannot hold (gAppLocalPathFits) is refused with one sync-log row: a new one is
// not recorded (so nothing fetches it), a known one stays where it is. Nothing is applied in,
// into or out of a folder the walk leaves out (LeftOutFolders): it stays as it is on both sides.
class RemoteChangeApplier
{
public:
    enum Outcome {
        Applied, // reached its handling (counts towards the caller's pacing batch)
        Skipped, // left by a check, nothing done
        Waiting, // its parent folder is not known yet
        Failed   // a local rename or move failed, or the local services are gone
    };

    RemoteChangeApplier(RemoteMetadataHandler &handler, RemoteMetadataPass &pass, QStringList &folderIds);

    Outcome apply(const RemoteChange &change);

private:
    struct Parent
    {
        enum Kind { Top, Known, Unknown, Refused, Missing } kind = Missing;
        QString rid;  // null at the top
        QString path; // the parent's item path; "\" at the top
    };

    Parent parentOf(const RemoteChange &change);
    // localId: the item path of a folder this client created, when the server says so.
    Outcome applyTo(const RemoteChange &change, FSNode *node, const Parent &parent, const QString &localId);
    Outcome refuse(const RemoteChange &change, const QString &why);
    // The left-out folder (RemoteMetadataPass::leftOutFolderOf) that the known item (node, may
    // be null) lies in or is, or else the one its new parent lies in or is; null when none.
    QString leftOutFolderOf(const FSNode *node, const Parent &parent);
    Outcome applyUpdate(const RemoteChange &change, FSNode &node, const Parent &parent);
    // parent: the item's folder after the change; a rename that moves the item too goes
    // straight there.
    Outcome applyRename(const RemoteChange &change, FSNode &node, const QString &name, const Parent &parent,
                        const QString &conflictPath);
    Outcome applyMove(const RemoteChange &change, FSNode &node, const Parent &parent, const QString &conflictPath);
    void applyNewContent(const RemoteChange &change, FSNode &node, bool topLevel, const QString &conflictPath);
    void applyNote(const RemoteChange &change, FSNode &node);
    // The item path and local path a new item of the server takes under parent; false (the
    // item refused, and a path too long logged) when it cannot be placed there.
    bool placeNewItem(const RemoteChange &change, const Parent &parent, bool isDir, QString &itemPath,
                      QString &path);
    Outcome createFolder(const RemoteChange &change, const Parent &parent);
    // known: the item's snapshot row as apply() read it; null when there is none.
    Outcome createFile(const RemoteChange &change, const Parent &parent, const FSNode *known);
    Outcome createPlaceholder(const RemoteChange &change, FSNode &record);
    // Takes the item's time after the program moved it, unless the item holds local changes
    // (the walk saw it modified, or its content is not the recorded one): those must stay
    // visible to the download step and the next walk.
    void refreshWriteTime(FSNode &node, const QString &localPath, const QString &previousItemPath) const;
    QString alternativeSource(const QString &rid, const QList<int> &kinds, const QString &destination) const;
    // Records the renamed or moved item (node, at its new path) and logs it with flag.
    void recordAtNewPlace(const RemoteChange &change, const FSNode &node, int flag);
    // Before the change's item takes itemPath: another item recorded there (the items took
    // each other's places, as in a swap) steps aside to a temporary name, its rows and, where
    // it is still there, its object, until its own change of the same change set comes: moved
    // under one path, the rows of both would go together, and a folder would be merged.
    void parkOccupant(const QString &itemPath, const QString &rid);
    // The change of an item whose rows were parked: they go from there straight to the place
    // the server gives.
    Outcome applyToParked(const RemoteChange &change, FSNode &node, const Parent &parent, const QString &name);

    RemoteMetadataHandler &_handler;
    RemoteMetadataPass &_pass;
    QStringList &_folderIds;
    // Items refused in this pass: their content is refused too instead of waiting.
    QSet<QString> _refusedRids;
    // Items whose rows parkOccupant parked, by rid: the path they were recorded at.
    QHash<QString, QString> _parked;
};
