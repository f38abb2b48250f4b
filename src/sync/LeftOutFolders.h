#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <set>
#include <tuple>

class FileStatus;
class UserDatabase;

// The folders below a sync folder that the walk leaves out whatever their names: the client's
// own folders (gAppClientOwnFolders), known by device and inode however they are reached, and
// another sync folder, known by the hidden ".vek" folder with its database that it holds
// (gAppHoldsSyncHiddenDir; a ".vek" of another kind is only a name the walk does not take).
// Uploaded, they would put the client's secrets and settings, or another account's files, on
// this account's disk.
class LeftOutFolders
{
public:
    // Takes the identities of the client's own folders as they are now (those that exist), and
    // forgets what leftOutFolderOf found.
    void load();
    // load(), and the synced folders the walk recorded as left out (UserDatabase::
    // leftOutFolders) at the places their rows give: renamed or moved here while left out,
    // such a folder is elsewhere on disk, and its rows still name what the server holds. Also
    // those the walk has found synced again since (isSyncedAgain).
    void load(UserDatabase &database);
    // Why the folder at nativePath is left out, as the sync log says it; null when it is synced.
    // status: the folder's own, as the listing read it.
    QString reasonFor(const QByteArray &nativePath, const FileStatus &status) const;
    // The item path of the folder, from the top of the sync folder down, that the walk leaves
    // out and that itemPath names or lies in: one of reasonFor, or a folder named like the
    // hidden folder; null when there is none. The walk and whatever else would place, change
    // or remove items on disk ask this, so that none of them reaches into such a folder. The
    // answer for an item path is read from the disk once until the next load().
    QString leftOutFolderOf(const QString &syncDir, const QString &itemPath) const;
    // Whether the folder (its server id) was left out and the walk has found it synced again:
    // the server's changes in it that were passed over are applied with the change set that
    // the next sync request asks for (load(UserDatabase &) only).
    bool isSyncedAgain(const QString &rid) const { return _syncedAgain.contains(rid); }

private:
    using Identity = std::tuple<quint32, quint32, quint64>; // device major, minor, inode
    static Identity identityOf(const FileStatus &status);

    QString findLeftOutFolderOf(const QString &syncDir, const QString &itemPath) const;

    std::set<Identity> _ownFolders;
    // The item paths of the synced folders recorded as left out.
    QStringList _recorded;
    QSet<QString> _syncedAgain;
    // leftOutFolderOf's answers by item path: the items of one folder ask one look at the disk.
    mutable QHash<QString, QString> _leftOutFolderByItemPath;
};
