/*
 * Creates a devserver account and signs calls as its user; add() comes first, because call() needs
 * the id and name it fills in.
 */
#include "DevServerAccount.h"

#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ServerFolderModifier.h"

DevServerAccount DevServerAccount::add(DevServerProcess &server, const QString &username)
{
    DevServerAccount account;
    account.name = username;
    account.id = ServerFolderModifier::addAccount(server, username);
    account.diskId = ServerFolderModifier(server, account.id).syncDiskId();
    return account;
}

QVariantMap DevServerAccount::call(DevServerProcess &server, const QByteArray &verb, const QString &path,
                                   const QVariantMap &body) const
{
    // With id "105", the path "/contact/105" becomes "/pda/105/contact/105".
    return server.signedJson(verb, QStringLiteral("/pda/%1").arg(id) + path, body, name,
                             QString::fromLatin1(DemoAccounts::Password), QString::fromLatin1(DemoAccounts::MainCompanyId));
}
