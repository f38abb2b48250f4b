// Downloads one file of the devserver through the user's transfer queue, as a process of
// its own, so that a test can kill it in the middle and look at what the next login finds.
//
//   taskqueue_driver HOST SYNC_DIR RID VERSION SIZE FOLDER NAME [COPIES]
// With COPIES, downloads that many copies ("NAME 0" …) at once, as downloads from the own
// disk, and prints "done ID" on its output for each one the queue announces as done.
// Exit code 0: every download finished; 2: one failed; 1: usage or refused.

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

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8 && args.size() != 9) {
        qCritical() << "usage: taskqueue_driver HOST SYNC_DIR RID VERSION SIZE FOLDER NAME [COPIES]";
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

    const bool copies = args.size() == 9;
    const int count = copies ? args.at(8).toInt() : 1;
    int ended = 0;
    int exitCode = 0;
    {
        FileTransferTaskQueue queue(true);
        QObject::connect(&queue, &FileTransferTaskQueue::downloadFinish, &app, [&](const FileTransferTask &task) {
            if (task.state == FileTransferTask::Done && copies) {
                std::printf("done %s\n", qPrintable(task.id));
                std::fflush(stdout);
            }
            if (task.state != FileTransferTask::Done)
                exitCode = 2;
            if (++ended == count)
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
        for (int i = 0; i < count; ++i) {
            const QString name = copies ? QStringLiteral("%1 %2").arg(args.at(7)).arg(i) : args.at(7);
            // The copies come as the disk's own downloads do: a taken name gets a free one beside it.
            const bool added = copies ? queue.downloadFileFromSyncDisk(args.at(3), name, args.at(5).toLongLong(),
                                                                       args.at(4), args.at(6))
                                      : queue.downloadFileFromCircle(args.at(3), QStringLiteral("-1"), name,
                                                                     args.at(5).toLongLong(), args.at(6), false, true,
                                                                     args.at(4).toInt());
            if (!added)
                return 1;
        }
        app.exec();
    }
    HTTPRequestQueue::setSharedInstance(nullptr);
    return exitCode;
}
