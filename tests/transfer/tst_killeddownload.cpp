#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DevServerProcess.h"
#include "DyingChildProcess.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>


// A download killed with SIGKILL in the middle and started again by a new process: it
// resumes from the stored block list, the file arrives whole at its place, and no staging
// file is left behind. The partial file never shows at the final path.
class TestKilledDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedDownloadResumesInANewProcess();

private:
    void startDriver(DyingChildProcess &driver);
    FileTransferTask storedTask();

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    QTemporaryDir _sync;
    QTemporaryDir _work;
    QString _rid;
    int _version = 0;
    qint64 _size = 0;
    QString _md5;
};

void TestKilledDownload::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    gTestUseDemoAccount(user);
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);

    _size = 12 * 2097152 + 321;
    const QString source = _work.filePath(QStringLiteral("big.bin"));
    _md5 = TransferFiles::write(source, _size, 5);
    const TransferFiles::Uploaded uploaded = TransferFiles::uploadToOwnDisk(source, QString(), 1, 0);
    QVERIFY(!uploaded.rid.isEmpty());
    _rid = uploaded.rid;
    _version = uploaded.version;
}

void TestKilledDownload::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

void TestKilledDownload::startDriver(DyingChildProcess &driver)
{
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.setStandardOutputFile(_work.filePath(QStringLiteral("driver.log")), QIODevice::Append);
    driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/transfer_driver"),
                 {_server.host(), _sync.path(), _rid, QString::number(_version), QString::number(_size),
                  _work.filePath(QStringLiteral("arrived.bin"))});
    QVERIFY(driver.waitForStarted());
}

FileTransferTask TestKilledDownload::storedTask()
{
    UserDatabase database(_sync.filePath(QStringLiteral(".vek/vek.db")));
    for (const FileTransferTask &task : database.runningTransferTasks(-1)) {
        if (task.rid == _rid)
            return task;
    }
    return FileTransferTask();
}

// Promise: a half-written file at its final path — a download killed mid-way leaves only its
// staging file; the target appears whole, verified by MD5, when the next process finishes it.
// Promise: a crash in the middle — the block list written before the kill is where it resumes.
void TestKilledDownload::killedDownloadResumesInANewProcess()
{
    const QString destination = _work.filePath(QStringLiteral("arrived.bin"));
    _server.admin(QStringLiteral("fault"),
                  {{"path", QStringLiteral("/pda/101/fcommon/%1/download").arg(_rid)}, {"delay_ms", 250}});
    {
        DyingChildProcess driver;
        startDriver(driver);
        QTRY_VERIFY_WITH_TIMEOUT(storedTask().block_list.split(QLatin1Char(','), Qt::SkipEmptyParts).size() >= 3,
                                 60000);
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }
    const FileTransferTask interrupted = storedTask();
    const QString staging = _sync.filePath(QStringLiteral(".vek/cache/") + interrupted.id);
    QVERIFY(QFile::exists(staging));
    QVERIFY(!QFile::exists(destination));
    QVERIFY(interrupted.file_transferred < _size);

    _server.admin(QStringLiteral("fault/clear"));
    DyingChildProcess again;
    startDriver(again);
    QVERIFY(again.waitForFinished(120000));
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(TransferFiles::md5Of(destination), _md5);
    QVERIFY(!QFile::exists(staging));
    UserDatabase database(_sync.filePath(QStringLiteral(".vek/vek.db")));
    QCOMPARE(database.getTaskById(interrupted.id).state, int(FileTransferTask::Done));
}

QTEST_GUILESS_MAIN(TestKilledDownload)
#include "tst_killeddownload.moc"
