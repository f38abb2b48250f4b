#include "AppPaths.h"
#include "AppSettings.h"
#include "CallLog.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DevServerProcess.h"
#include "DyingChildProcess.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "TmpfsMount.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray kUserEdit = "the user's own words, written over the start of the file";

// How the user edits the placed file before the next login.
enum class Edit { None, InPlace, SavedOver };

// Writes over the start of the file without replacing it, as an editor that saves in place.
bool editInPlace(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.write(kUserEdit) == kUserEdit.size();
}

// Writes the edited text as a new file beside it and renames that over the name, as most
// editors save: the name then belongs to another file.
bool saveOver(const QString &path)
{
    const QString saved = path + QStringLiteral(".saving");
    {
        QFile file(saved);
        if (!file.open(QIODevice::WriteOnly) || file.write(kUserEdit) != kUserEdit.size())
            return false;
    }
    return ::rename(QFile::encodeName(saved).constData(), QFile::encodeName(path).constData()) == 0;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

Q_DECLARE_METATYPE(Edit)

// A download killed with SIGKILL in the middle and started again by a new process: it
// resumes from the stored block list, the file arrives whole at its place, and no staging
// file is left behind. The partial file never shows at the final path. A queue process
// killed while it puts a verified file in place (stopped at the step by a preloaded shim)
// is resumed by the next login without placing the file twice or writing into it.
class TestKilledDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedDownloadResumesInANewProcess();
    void placementKilledAtEachStep_data();
    void placementKilledAtEachStep();
    void placementReachesTheDiskBeforeItsRecord();
    void failedFlushIsNeverPlaced_data();
    void failedFlushIsNeverPlaced();

private:
    void startDriver(DyingChildProcess &driver);
    FileTransferTask storedTask();
    FileTransferTask storedTaskIn(const QString &folder);
    void nextLoginIn(const QString &folder, FileTransferTask &outcome);

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    QTemporaryDir _sync;
    QTemporaryDir _work;
    QString _rid;
    int _version = 0;
    qint64 _size = 0;
    QString _md5;
    // A smaller file for the placement cases.
    TransferFiles::Uploaded _small;
    qint64 _smallSize = 2 * 2097152 + 1000;
    QString _smallMd5;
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

    const QString small = _work.filePath(QStringLiteral("small.bin"));
    _smallMd5 = TransferFiles::write(small, _smallSize, 8);
    _small = TransferFiles::uploadToOwnDisk(small, QString(), 1, 0);
    QVERIFY(!_small.rid.isEmpty());
    // The placement cases resume in this process, as the next login's queue.
    gAppRegisterMetaTypes();
    user.setSyncDirPath(_sync.path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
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

// The next login's queue; the task of the folder, when the kill left it unfinished (failed
// at the start), is resumed by hand as the user would.
void TestKilledDownload::nextLoginIn(const QString &folder, FileTransferTask &outcome)
{
    FileTransferTaskQueue queue(true);
    QSignalSpy finished(&queue, &FileTransferTaskQueue::downloadFinish);
    outcome = storedTaskIn(folder);
    if (outcome.state != FileTransferTask::Done) {
        QCOMPARE(outcome.state, int(FileTransferTask::Failed));
        QVERIFY(queue.resumeTask(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        outcome = finished.at(0).at(0).value<FileTransferTask>();
    }
    QTRY_COMPARE(queue.loaderCount(), 0);
    QCOMPARE(storedTaskIn(folder).state, outcome.state);
}

FileTransferTask TestKilledDownload::storedTaskIn(const QString &folder)
{
    UserDatabase database(_sync.filePath(QStringLiteral(".vek/vek.db")));
    for (const FileTransferTask &task : database.runningTransferTasks(-1) + database.finishedTransferTasks()) {
        if (task.rid == _small.rid && QFileInfo(task.path).path() == folder)
            return task;
    }
    return FileTransferTask();
}

void TestKilledDownload::placementKilledAtEachStep_data()
{
    // The step the driver dies at, whether the download keeps a taken name (and takes a free
    // one beside it), whether hard links are refused (a free name is renamed onto), and how
    // the user edits the placed file before the resume.
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("freeName");
    QTest::addColumn<bool>("noHardLinks");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("otherFileSystem"); // the target's folder on a file system of its own
    for (const Edit edit : {Edit::None, Edit::InPlace, Edit::SavedOver}) {
        const char *how = edit == Edit::None ? "" : edit == Edit::InPlace ? ", edited" : ", saved over";
        QTest::addRow("own name, after the second name%s", how) << "link" << false << false << edit << false;
        QTest::addRow("own name, after the rename over the old file%s", how)
            << "rename" << false << false << edit << false;
        QTest::addRow("own name, after the rename (no hard links)%s", how)
            << "rename" << false << true << edit << false;
        QTest::addRow("own name, after the commit%s", how) << "unlink" << false << false << edit << false;
        QTest::addRow("free name, after the second name%s", how) << "link" << true << false << edit << false;
        QTest::addRow("free name, after the rename (no hard links)%s", how)
            << "rename" << true << true << edit << false;
        QTest::addRow("free name, after the commit%s", how) << "unlink" << true << false << edit << false;
        // Onto another file system a copy made beside the target is renamed or linked there.
        QTest::addRow("own name, after the copy's rename (another file system)%s", how)
            << "rename" << false << false << edit << true;
        QTest::addRow("free name, after the copy's second name (another file system)%s", how)
            << "link" << true << false << edit << true;
    }
}

// Promise: a placed download written into again — a queue process killed at each step of
// putting a verified download in place, its file edited (in place, or saved over as a new
// file) before the next login resumes it: the edit survives at every step, and the download
// ends verified (beside the edit, at a free name); never a second name of the file, never a
// file of zeros, never done with bytes other than the server's.
void TestKilledDownload::placementKilledAtEachStep()
{
    QFETCH(QString, step);
    QFETCH(bool, freeName);
    QFETCH(bool, noHardLinks);
    QFETCH(Edit, edit);
    QFETCH(bool, otherFileSystem);
    const bool edited = edit != Edit::None;
    const QString folder = _work.filePath(QStringLiteral("placed/%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<TmpfsMount> mount;
    if (otherFileSystem) {
        mount = std::make_unique<TmpfsMount>(folder, 32 << 20);
        if (!mount->isMounted())
            QSKIP(qPrintable(mount->reason()));
    }
    // The queue's own-disk downloads keep a taken name: the driver's copies are named "NAME 0".
    const QString wanted = folder + (freeName ? QStringLiteral("/big.bin 0") : QStringLiteral("/big.bin"));
    const QString placed = freeName ? wanted + QStringLiteral(" (1)") : wanted;
    const QByteArray taken = "the user's file of that name";
    // Where hard links work, only a taken name makes the placement rename.
    if (freeName || (step == QLatin1String("rename") && !noHardLinks)) {
        QFile existing(wanted);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(taken);
    }
    {
        DyingChildProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VEK_KILL_SHIM));
        // The step is the staging file's, or that of the copy made beside the target.
        environment.insert(QStringLiteral("VEK_KILL_MARKER"),
                           otherFileSystem ? QStringLiteral(".part") : QStringLiteral("/.vek/cache/"));
        environment.insert(QStringLiteral("VEK_KILL_AFTER"), step);
        if (noHardLinks)
            environment.insert(QStringLiteral("VEK_REFUSE_LINK"), QStringLiteral("1"));
        driver.setProcessEnvironment(environment);
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.setStandardOutputFile(_work.filePath(QStringLiteral("placement.log")), QIODevice::Append);
        QStringList arguments{_server.host(), _sync.path(), _small.rid, QString::number(_small.version),
                              QString::number(_smallSize), folder, QStringLiteral("big.bin")};
        if (freeName)
            arguments << QStringLiteral("1");
        driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/taskqueue_driver"), arguments);
        QVERIFY(driver.waitForStarted());
        QVERIFY(driver.waitForFinished(120000));
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }
    const FileTransferTask killed = storedTaskIn(folder);
    QVERIFY(!killed.id.isEmpty());
    QVERIFY(QFile::exists(placed));
    if (edit == Edit::InPlace)
        QVERIFY(editInPlace(placed));
    else if (edit == Edit::SavedOver)
        QVERIFY(saveOver(placed));
    const QString editedMd5 = TransferFiles::md5Of(placed);

    FileTransferTask outcome;
    nextLoginIn(folder, outcome);
    if (QTest::currentTestFailed())
        return;
    if (outcome.state == FileTransferTask::Done && killed.state != FileTransferTask::Done)
        QCOMPARE(TransferFiles::md5Of(outcome.path), _smallMd5);
    else
        QCOMPARE(outcome.state, killed.state == FileTransferTask::Done ? killed.state : int(FileTransferTask::Failed));
    // A placed file that the user edited is the user's: the resume leaves it as it is.
    if (edited)
        QCOMPARE(TransferFiles::md5Of(placed), editedMd5);
    if (!edited)
        QCOMPARE(outcome.state, int(FileTransferTask::Done));
    // A placed file that fails its check ends the task failed, advising to download again:
    // doing so brings the server's file under a free name, the edit still as the user left it.
    if (outcome.state == FileTransferTask::Failed) {
        nextLoginIn(folder, outcome);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.state, int(FileTransferTask::Done));
        QVERIFY(outcome.path != placed);
        QCOMPARE(TransferFiles::md5Of(outcome.path), _smallMd5);
        QCOMPARE(TransferFiles::md5Of(placed), editedMd5);
    }
    if (freeName)
        QCOMPARE(contentsOf(wanted), taken);

    // Every file beside it is the user's, the edited one or the server's, each under one name
    // only, and the server's content at most once.
    int serverCopies = 0;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        const QString md5 = TransferFiles::md5Of(entry.filePath());
        const bool known = md5 == _smallMd5 || md5 == editedMd5 || contentsOf(entry.filePath()) == taken;
        QVERIFY2(known, qPrintable(entry.fileName()));
        serverCopies += md5 == _smallMd5 ? 1 : 0;
        QCOMPARE(int(statOf(entry.filePath()).st_nlink), 1);
    }
    QVERIFY(serverCopies <= 1);
    QVERIFY(!QFile::exists(_sync.filePath(QStringLiteral(".vek/cache/") + killed.id)));
}

// Promise: a half-written file at its final path — a power cut right after a download is
// recorded done finds the whole file under its name: the queue process's calls, recorded in
// order, flush the staging file before it takes its final name, and the folder that names it
// before the task's row is committed.
void TestKilledDownload::placementReachesTheDiskBeforeItsRecord()
{
    const QString folder = QFileInfo(_work.path()).canonicalFilePath() + QStringLiteral("/flushed");
    QVERIFY(QDir().mkpath(folder));
    const QString callLog = _work.filePath(QStringLiteral("flushed.log"));
    {
        DyingChildProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VEK_KILL_SHIM));
        environment.insert(QStringLiteral("VEK_CALL_LOG"), callLog);
        driver.setProcessEnvironment(environment);
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.setStandardOutputFile(_work.filePath(QStringLiteral("placement.log")), QIODevice::Append);
        driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/taskqueue_driver"),
                     {_server.host(), _sync.path(), _small.rid, QString::number(_small.version),
                      QString::number(_smallSize), folder, QStringLiteral("small.bin")});
        QVERIFY(driver.waitForStarted());
        QVERIFY(driver.waitForFinished(120000));
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
    }
    const QString target = folder + QStringLiteral("/small.bin");
    QCOMPARE(TransferFiles::md5Of(target), _smallMd5);
    const QString fault = CallLog(callLog).placementOrderFault(target, QStringLiteral("/.vek/cache/"));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestKilledDownload::failedFlushIsNeverPlaced_data()
{
    // The large file is flushed while its blocks land as well, the small one only after them.
    QTest::addColumn<bool>("large");
    QTest::newRow("a flush while the blocks land fails") << true;
    QTest::newRow("the flush after the last block fails") << false;
}

// Promise: a half-written file at its final path — the first flush of a download's staging
// file fails, as the disk tells a lost write-back to one flush only (the later ones succeed):
// the download never takes its name from those bytes. It fails, and its next attempt brings
// the file whole; or (when the failure took the file from under its check) it fetches every
// block again and is placed from those.
void TestKilledDownload::failedFlushIsNeverPlaced()
{
    QFETCH(bool, large);
    const QString rid = large ? _rid : _small.rid;
    const qint64 size = large ? _size : _smallSize;
    const QString folder = QFileInfo(_work.path()).canonicalFilePath()
        + (large ? QStringLiteral("/unflushed-large") : QStringLiteral("/unflushed-small"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/unflushed.bin");
    const QString blockRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download");
    const int blocksBefore = _server.requestCount(blockRoute);
    int exitCode = -1;
    {
        DyingChildProcess driver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VEK_KILL_SHIM));
        environment.insert(QStringLiteral("VEK_KILL_MARKER"), QStringLiteral("/.vek/cache/"));
        environment.insert(QStringLiteral("VEK_FAIL_FLUSH"), QStringLiteral("1"));
        driver.setProcessEnvironment(environment);
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.setStandardOutputFile(_work.filePath(QStringLiteral("unflushed.log")), QIODevice::Append);
        driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/taskqueue_driver"),
                     {_server.host(), _sync.path(), rid, QString::number(large ? _version : _small.version),
                      QString::number(size), folder, QStringLiteral("unflushed.bin")});
        QVERIFY(driver.waitForStarted());
        QVERIFY(driver.waitForFinished(120000));
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        exitCode = driver.exitCode();
    }
    const int blocks = int((size + 2097151) / 2097152);
    if (exitCode == 0) {
        QVERIFY2(_server.requestCount(blockRoute) - blocksBefore >= 2 * blocks,
                 "placed from the blocks whose flush failed");
        QCOMPARE(TransferFiles::md5Of(target), large ? _md5 : _smallMd5);
        return;
    }
    QCOMPARE(exitCode, 2);
    QVERIFY(!QFile::exists(target));

    FileTransferTaskQueue queue(true);
    QSignalSpy finished(&queue, &FileTransferTaskQueue::downloadFinish);
    FileTransferTask failed;
    UserDatabase database(_sync.filePath(QStringLiteral(".vek/vek.db")));
    for (const FileTransferTask &task : database.runningTransferTasks(-1) + database.finishedTransferTasks()) {
        if (task.rid == rid && QFileInfo(task.path).path() == folder)
            failed = task;
    }
    QCOMPARE(failed.state, int(FileTransferTask::Failed));
    QVERIFY(queue.resumeTask(failed));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(0).value<FileTransferTask>().state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(target), large ? _md5 : _smallMd5);
    QTRY_COMPARE(queue.loaderCount(), 0);
}

QTEST_GUILESS_MAIN(TestKilledDownload)
#include "tst_killeddownload.moc"
