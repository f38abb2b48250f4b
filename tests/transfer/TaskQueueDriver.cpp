// Downloads one file of the devserver through the user's transfer queue, as a process of
// its own, so that a test can kill it in the middle and look at what the next login finds.
//
//   taskqueue_driver HOST SYNC_DIR RID VERSION SIZE FOLDER NAME
// Exit code 0: the download finished; 2: it failed; 1: usage or refused.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "FileTransferTaskQueue.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8) {
        qCritical() << "usage: taskqueue_driver HOST SYNC_DIR RID VERSION SIZE FOLDER NAME";
        return 1;
    }
    gAppRegisterMetaTypes();
    NetTestEnvironment environment;
    CryptoInitializer crypto;
    User &user = environment.user();
    gTestUseDemoAccount(user);
    user.setSyncDirPath(args.at(2));
    gAppSetServerHost(args.at(1));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);

    int exitCode = 2;
    {
        FileTransferTaskQueue queue(true);
        QObject::connect(&queue, &FileTransferTaskQueue::downloadFinish, &app, [&](const FileTransferTask &task) {
            exitCode = task.state == FileTransferTask::Done ? 0 : 2;
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
        if (!queue.downloadFileFromCircle(args.at(3), QStringLiteral("-1"), args.at(7), args.at(5).toLongLong(),
                                          args.at(6), false, true, args.at(4).toInt()))
            return 1;
        app.exec();
    }
    HTTPRequestQueue::setSharedInstance(nullptr);
    return exitCode;
}
