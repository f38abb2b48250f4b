#pragma once

#include <QString>
#include <QStringList>

class DevServerProcess;
class SyncFolderFixture;

// A fresh account of the devserver's demo company with its own sync disk, so that each test
// starts from an empty disk; and signing a client's fixture in to it.
struct SyncAccount
{
    QString username;
    QString userId;
    QString companyId;
    QString syncDiskId;

    static SyncAccount create(DevServerProcess &server);
    // The fixture's user and session become this account's (the sync folder stays).
    void signIn(SyncFolderFixture &client) const;
    // What lies in the recycle bin of the account's sync disk, one "<folder it lay in>|<name>"
    // line per entry, sorted; "?" alone when the bin could not be read.
    QStringList recycleBin(DevServerProcess &server) const;
};
