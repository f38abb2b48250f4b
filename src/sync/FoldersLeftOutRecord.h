#pragma once

#include "FSNode.h"

#include <QHash>
#include <QSet>
#include <QString>

class LoggedFailures;
class SnapshotWriteQueue;
class UserDatabase;

// The synced folders recorded as left out of the sync (UserDatabase::leftOutFolders) as one
// walk meets them. A synced folder the walk comes to leave out (it became another sync folder)
// is not taken as removed, wherever it is renamed or moved while left out: it stays on both
// sides, recorded as left out until a walk finds it synced again; deleted here meanwhile, it
// stays on the server, and one row of the sync log at the place the server keeps it says so,
// until a walk finds it again. Walker thread, for one walk.
class FoldersLeftOutRecord
{
public:
    // Reads the record as the walk begins; a folder whose rows went (the server deleted it, or
    // a folder above it) is left out no longer.
    FoldersLeftOutRecord(UserDatabase &database, SnapshotWriteQueue &writes, LoggedFailures &failures);

    bool isEmpty() const { return _recorded.isEmpty(); }
    // The walk leaves the synced folder (its server id) out.
    void noteLeftOut(const QString &rid);
    // The walk met the synced folder synced (walked, or listed as a folder it takes).
    void noteSyncedAgain(const QString &rid);
    // After the folders are walked: the synced folders left out and not found synced again are
    // not removed, wherever they are now, nor what their rows hold (they leave the walk's
    // removals). After a whole walk, the row of one that is gone from here (met nowhere,
    // nothing at its place) becomes the row that says so. rootPath: the sync folder's.
    void keep(FSNodeMap &removed, bool fullWalk, const QString &rootPath);
    // Whether the synced folder left out (its server id), still recorded so and once at
    // localPath, went from here: not at its place, nor met elsewhere by this walk.
    bool wentFromHere(const QString &rid, const QString &localPath) const;
    // The synced folder left out is gone from here: one row at the place the server keeps it
    // says so.
    void logDeletedHere(const QString &rid);

private:
    void dropRowOfDeletedHere(const QString &rid);

    UserDatabase &_database;
    SnapshotWriteQueue &_writes;
    LoggedFailures &_failures;
    // The folders recorded as left out, by server id: whether this walk found one synced again.
    QHash<QString, bool> _recorded;
    // Those this walk met left out, wherever they are now.
    QSet<QString> _met;
};
