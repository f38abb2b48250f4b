#include "SyncAccount.h"

#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ServerFolderModifier.h"
#include "SyncFolderFixture.h"

#include <QUuid>

SyncAccount SyncAccount::create(DevServerProcess &server)
{
    SyncAccount account;
    account.username = QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    account.userId = ServerFolderModifier::addAccount(server, account.username);
    account.companyId = QString::fromLatin1(DemoAccounts::MainCompanyId);
    const QVariantList users = server
                                   .signedJson("GET", QStringLiteral("/pda/userinfo"), {}, account.username,
                                               QString::fromLatin1(DemoAccounts::Password), account.companyId)
                                   .value(QStringLiteral("users"))
                                   .toList();
    if (!users.isEmpty())
        account.syncDiskId = users.first().toMap().value(QStringLiteral("sync_disk_id")).toString();
    return account;
}

void SyncAccount::signIn(SyncFolderFixture &client) const
{
    User &user = client.user();
    user.setUserName(username);
    user.setPassword(QString::fromLatin1(DemoAccounts::Password));
    user.setUid(userId);
    user.setCid(companyId);
    user.setSyncDiskId(syncDiskId);
    client.session().setSyncDiskId(syncDiskId);
}
