#pragma once

#include "SyncAccount.h"

#include <QString>

#include <memory>

class DevServerProcess;
class ServerFolderModifier;
class SyncFolderFixture;
class SyncRunDriver;

// A client of its own fresh account: its sync folder, the driver of its runs and the
// account's files on the server.
struct SyncClient
{
    SyncClient();
    ~SyncClient();

    // A new account, signed in from a new sync folder (at syncDir when given, e.g. on a small
    // file system of the test's); false when any part of it is missing.
    bool open(DevServerProcess &server, const QString &syncDir = QString());

    SyncAccount account;
    std::unique_ptr<SyncFolderFixture> folder;
    std::unique_ptr<SyncRunDriver> driver;
    std::unique_ptr<ServerFolderModifier> remote;
};
