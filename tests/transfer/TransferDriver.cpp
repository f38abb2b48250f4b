// Downloads one file of the devserver as the user's transfer queue would: the task row in
// the user database says what was received already, blocks go to the staging file, and
// the finished file is moved into place. The killed-download test runs this as a process
// of its own, kills it and starts it again.
//
//   transfer_driver HOST SYNC_DIR RID VERSION SIZE DESTINATION
// Exit code 0: done and in place; 2: the transfer failed; 3: the move failed; 1: usage.

#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "FileTransferTaskDown.h"
#include "MoveFileOverride.h"
#include "NetTestEnvironment.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace {

FileTransferTask storedTask(UserDatabase &database, const QString &rid, int version, qint64 size,
                            const QString &destination)
{
    for (const FileTransferTask &task : database.runningTransferTasks(FileTransferTask::Download)) {
        if (task.rid == rid)
            return task;
    }
    FileTransferTask task;
    task.type = FileTransferTask::Download;
    task.target = FileTransfer::OwnDisk;
    task.rid = rid;
    task.file_revision = version;
    task.file_size = size;
    task.path = destination;
    task.state = FileTransferTask::Running;
    database.insertTransferTask(task);
    return task;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        qCritical() << "usage: transfer_driver HOST SYNC_DIR RID VERSION SIZE DESTINATION";
        return 1;
    }
    NetTestEnvironment environment;
    CryptoInitializer crypto;
    User &user = environment.user();
    gTestUseDemoAccount(user);
    user.setSyncDirPath(args.at(2));
    gAppSetServerHost(args.at(1));

    const QString rid = args.at(3);
    const QString destination = args.at(6);
    UserDatabase database;
    FileTransferTask task = storedTask(database, rid, args.at(4).toInt(), args.at(5).toLongLong(), destination);
    const QString cache = gAppEnsureUserCacheDir();
    if (cache.isEmpty())
        return 1;

    FileTransferTaskDown *down = TransferFiles::newRowDownload(task, cache + QLatin1Char('/') + task.id);
    FileTransferSP transfer(down);

    int exitCode = 2;
    QObject::connect(down, &FileTransfer::fileDidTransferred, &app, [&](FileTransferSP done) {
        QString destinationId, finalDestination;
        const bool moved = gAppMoveFileOverride(done->_localPath, QString(), destination, done->_rid, destinationId,
                                                finalDestination, false);
        task.state = moved ? FileTransferTask::Done : FileTransferTask::Failed;
        database.updateTransferTask(task);
        exitCode = moved ? 0 : 3;
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    QObject::connect(down, &FileTransfer::fileDidTransferFailed, &app, [&](FileTransferSP, HTTPErrorSP error) {
        qCritical() << "download failed:" << (error ? error->message() : QString());
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    transfer->execute();
    app.exec();
    transfer.reset();
    return exitCode;
}
