/*
 * Builds a test client in order: account, folder, sign-in, then the driver and the server modifier
 * that use them.
 */
#include "SyncClient.h"

#include "DevServerProcess.h"
#include "ServerFolderModifier.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"

SyncClient::SyncClient() = default;
SyncClient::~SyncClient() = default;

bool SyncClient::open(DevServerProcess &server, const QString &syncDir)
{
    account = SyncAccount::create(server);
    folder = std::make_unique<SyncFolderFixture>(syncDir);
    account.signIn(*folder);
    driver = std::make_unique<SyncRunDriver>(*folder);
    remote = std::make_unique<ServerFolderModifier>(server, account.userId);
    // An empty disk id means the server's reply named no user or no disk for the account.
    return folder->isValid() && !account.syncDiskId.isEmpty();
}
