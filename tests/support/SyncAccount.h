#pragma once

#include <QString>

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
};
