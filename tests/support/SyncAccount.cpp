/*
 * Makes an account on the devserver, puts a client's user and session on it, and reads back what
 * its sync disk has in the recycle bin. create() fills the ids that the other two methods send or
 * hand on, so it comes first.
 */
#include "SyncAccount.h"

#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ServerFolderModifier.h"
#include "SyncFolderFixture.h"

#include <QUuid>

SyncAccount SyncAccount::create(DevServerProcess &server)
{
    SyncAccount account;
    // "s" and 12 hex digits of a fresh UUID, 13 characters in all, so that tests sharing a server
    // do not meet on one name.
    account.username = QStringLiteral("s") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    account.userId = ServerFolderModifier::addAccount(server, account.username);
    account.companyId = QString::fromLatin1(DemoAccounts::MainCompanyId);
    const QVariantList users = server
                                   .signedJson("GET", QStringLiteral("/pda/userinfo"), {}, account.username,
                                               QString::fromLatin1(DemoAccounts::Password), account.companyId)
                                   .value(QStringLiteral("users"))
                                   .toList();
    // No user in the reply leaves syncDiskId empty, which SyncClient::open() reports as false.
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

QStringList SyncAccount::recycleBin(DevServerProcess &server) const
{
    const QVariantMap reply = server.signedJson("GET", QStringLiteral("/pda/%1/recycle/%2").arg(userId, syncDiskId), {},
                                                username, QString::fromLatin1(DemoAccounts::Password), companyId);
    // A readable but empty bin gives an empty list; "?" holds no '|', so it cannot pass for an
    // entry.
    if (!reply.contains(QStringLiteral("recycle_bin_datas")))
        return {QStringLiteral("?")};
    QStringList entries;
    for (const QVariant &value : reply.value(QStringLiteral("recycle_bin_datas")).toList()) {
        const QVariantMap entry = value.toMap();
        const QString extension = entry.value(QStringLiteral("ext_type")).toString();
        // The extension comes apart from the name: "plan" and "txt" with the path "docs" give
        // "docs|plan.txt".
        QString name = entry.value(QStringLiteral("name")).toString();
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        entries << entry.value(QStringLiteral("path")).toString() + QLatin1Char('|') + name;
    }
    entries.sort();
    return entries;
}
