#pragma once

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"

// What every disk test stands on: a devserver of the test's own, the demo user signed in
// against it, a fresh request queue for each test function and no fault left behind.
class DiskTestKit
{
protected:
    void beginTest()
    {
        HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
        gTestUseDemoAccount(_environment.user());
        gAppSetServerHost(_server.host());
    }

    static QString uid() { return QString::fromLatin1(DemoAccounts::DemoUserId); }

    // A GET signed as the demo user straight to the devserver, to see its state.
    QVariantMap signedGet(const QString &path)
    {
        return _server.signedJson("GET", path, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                                  QString::fromLatin1(DemoAccounts::Password),
                                  QString::fromLatin1(DemoAccounts::MainCompanyId));
    }

    void endTest()
    {
        HTTPRequestQueue::setSharedInstance(nullptr);
        _server.admin(QStringLiteral("fault/clear"));
        _server.printLogTailIfTestFailed();
    }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};
