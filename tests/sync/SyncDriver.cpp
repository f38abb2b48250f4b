// One client's sync engine as a process of its own: signs in to the account, runs one whole
// sync cycle on the sync folder and exits. The kill test runs it, kills it with SIGKILL in
// the middle of a run and lets the next client process finish the work.
//
//   sync_driver HOST SYNC_DIR USERNAME USER_ID SYNC_DISK_ID [UPLOAD_BATCH_SIZE]
// Exit code 0: the cycle finished; 2: it ended paused or timed out; 1: usage.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "SyncAccount.h"
#include "SyncFolderFixture.h"
#include "SyncRunDriver.h"

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 && args.size() != 7) {
        qCritical() << "usage: sync_driver HOST SYNC_DIR USERNAME USER_ID SYNC_DISK_ID [UPLOAD_BATCH_SIZE]";
        return 1;
    }
    NetTestEnvironment environment;
    CryptoInitializer crypto;
    gAppRegisterMetaTypes();
    gAppSetServerHost(args.at(1));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);

    int exitCode = 2;
    {
        SyncFolderFixture folder(args.at(2));
        SyncAccount account{args.at(3), args.at(4), QString::fromLatin1(DemoAccounts::MainCompanyId), args.at(5)};
        account.signIn(folder);
        SyncRunDriver client(folder);
        if (args.size() == 7)
            client.engine().setUploadBatchSize(args.at(6).toInt());
        if (client.syncOnce(120000))
            exitCode = 0;
    }
    HTTPRequestQueue::setSharedInstance(nullptr);
    return exitCode;
}
