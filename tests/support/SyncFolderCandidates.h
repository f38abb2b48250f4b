#pragma once

#include "BindMount.h"
#include "ClientOwnFoldersAt.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Folders to offer as the sync folder, in a temporary folder, for the life of a test: a home
// folder that holds the client's settings folder (the settings are pointed there, and the
// runtime folder of the sockets into a session folder beside it), another account's sync
// folder, a fresh empty folder and a plain folder with files; the home folder through a link,
// and the settings folder and the other account's folder shown inside other folders by bind
// mounts (where mounting is allowed). Make it after any settings sandbox.
//
// addRows() gives the table every offer of a folder is tested with: the columns "candidate"
// (a path relative to the temporary folder), "allowNew" and "valid".
class SyncFolderCandidates
{
public:
    SyncFolderCandidates();
    SyncFolderCandidates(const SyncFolderCandidates &) = delete;
    SyncFolderCandidates &operator=(const SyncFolderCandidates &) = delete;

    static void addRows();

    bool isValid() const { return _valid; }
    QString path(const QString &candidate) const;
    // The sync folders recorded for other accounts.
    QStringList otherSyncFolders() const;
    // Whether the candidate is shown through a bind mount that could not be made here.
    bool lacksMountFor(const QString &candidate) const;

private:
    QTemporaryDir _dir;
    ClientOwnFoldersAt _ownFolders;
    bool _valid = false;
    // After the folder: the mounts go before it is removed.
    std::unique_ptr<BindMount> _settingsShown;
    std::unique_ptr<BindMount> _otherAccountShown;
};
