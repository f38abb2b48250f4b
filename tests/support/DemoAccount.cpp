/*
 * Fills the given user from the DemoAccounts constants, turning each Latin-1 literal into a
 * QString for its setter.
 */
#include "DemoAccount.h"

#include "DemoAccounts.h"
#include "User.h"

void gTestUseDemoAccount(User &user)
{
    user.setUserName(QString::fromLatin1(DemoAccounts::DemoUser));
    user.setPassword(QString::fromLatin1(DemoAccounts::Password));
    user.setUid(QString::fromLatin1(DemoAccounts::DemoUserId));
    user.setCid(QString::fromLatin1(DemoAccounts::MainCompanyId));
}
