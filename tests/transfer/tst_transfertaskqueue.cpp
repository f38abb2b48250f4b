#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DbConnection.h"
#include "DemoAccount.h"
#include "DevServerProcess.h"
#include "DyingChildProcess.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "PlacedFolders.h"
#include "RawDatabase.h"
#include "ServerFolderModifier.h"
#include "StagingFilePlacement.h"
#include "TmpfsMount.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>


namespace {

const qint64 kBlock = 2097152;
const QString kNetworkFailed = QStringLiteral("网络连接失败，请检查网络设置");
const QString kBlockRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download");

// Whether a second connection gets the database's write lock at once.
bool anotherWriterGetsIn(const QString &databasePath)
{
    sqlite3 *other = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(other);
        return false;
    }
    const bool began = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (began)
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    return began;
}

// Follows a queue: the last record of every task, and the most transfers seen running at once.
class QueueWatch : public QObject
{
public:
    explicit QueueWatch(FileTransferTaskQueue &queue)
        : _queue(queue)
    {
        connect(&queue, &FileTransferTaskQueue::stateChanged, this, [this](const FileTransferTask &task) {
            last[task.id] = task;
            ++changes;
            maxRunning = qMax(maxRunning, _queue.runningCount());
            if (task.state == FileTransferTask::Running)
                everRunning.insert(task.id);
        });
        connect(&queue, &FileTransferTaskQueue::uploadFinish, this,
                [this](const FileTransferTask &task) { uploadFinished.append(task); });
        connect(&queue, &FileTransferTaskQueue::downloadFinish, this,
                [this](const FileTransferTask &task) { downloadFinished.append(task); });
    }
    int stateOf(const QString &id) const { return last.value(id).state; }

    QMap<QString, FileTransferTask> last;
    QSet<QString> everRunning;
    FileTransferTaskList uploadFinished;
    FileTransferTaskList downloadFinished;
    int changes = 0;
    int maxRunning = 0;

private:
    FileTransferTaskQueue &_queue;
};

} // namespace

// The user's upload and download queue against the devserver: its entry points and their
// refusals, whole files up and down, the parallel limit, pause, resume and cancel of one
// task and of all, and tasks left by a killed process coming back as failed and finishing
// when resumed.
class TestTransferTaskQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void refusedEntryPoints_data();
    void refusedEntryPoints();
    void uploadTargets_data();
    void uploadTargets();
    void serverCreatedFileIsMarked_data();
    void serverCreatedFileIsMarked();
    void uploadAndDownloadKeepTheBytes();
    void unreadableFileFailsItsOwnTask();
    void failureIsAnnouncedOnItsOwnDirection();
    void limitHeldAndPausedWaitingTaskNeverStarts();
    void pauseResumeAndCancelOne();
    void pauseResumeAndCancelAll();
    void folderTaskIsStoredDoneAndNotCounted();
    void downloadThatCannotBePutInPlaceFails_data();
    void downloadThatCannotBePutInPlaceFails();
    void killedProcessTasksComeBackFailedAndResume();
    void killBetweenGatheredWritesKeepsEveryAnnouncedDownload();
    void lastOutcomeIsStoredAndAnnouncedAtTheNextPass();
    void cacheFolderRemovedBetweenDownloadsIsMadeAgain();
    void verifiedDownloadGivesItsSlotToTheNext_data();
    void verifiedDownloadGivesItsSlotToTheNext();
    void failedPlacementKeepsTheVerifiedStagingFile();
    void failedCommitAnnouncesNothingAndIsWrittenAgain_data();
    void failedCommitAnnouncesNothingAndIsWrittenAgain();
    void downloadOntoAnotherFileSystemIsCopiedBeforeTheTransaction();
    void downloadWhoseFolderMovesRightAfterItsPlacementIsDone();
    void sameNamedDownloadsTakeNamesOfTheirOwn_data();
    void sameNamedDownloadsTakeNamesOfTheirOwn();

private:
    QString downloadsFolder(const QString &name);
    FileTransferTask storedTask(const QString &id);
    QList<FileTransferTask> downloadMany(FileTransferTaskQueue &queue, int count, const QString &folder);
    void slowDownloads(int delayMs);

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

void TestTransferTaskQueue::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    gTestUseDemoAccount(user);
    user.setSyncDirPath(_sync.path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    QVERIFY(!gAppEnsureUserCacheDir().isEmpty());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);

    // One file of several blocks on the own disk, for the downloads.
    _size = 5 * kBlock + 77;
    const QString source = _work.filePath(QStringLiteral("source.bin"));
    _md5 = TransferFiles::write(source, _size, 3);
    const TransferFiles::Uploaded uploaded = TransferFiles::uploadToOwnDisk(source, QString(), 1, 0);
    QVERIFY(!uploaded.rid.isEmpty());
    _rid = uploaded.rid;
    _version = uploaded.version;
}

void TestTransferTaskQueue::init()
{
    gAppSetMaxTransferCount(3);
}

void TestTransferTaskQueue::cleanup()
{
    if (_server.isRunning())
        _server.admin(QStringLiteral("fault/clear"));
}

void TestTransferTaskQueue::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

QString TestTransferTaskQueue::downloadsFolder(const QString &name)
{
    const QString folder = _work.filePath(name);
    QDir().mkpath(folder);
    return folder;
}

FileTransferTask TestTransferTaskQueue::storedTask(const QString &id)
{
    UserDatabase database;
    return database.getTaskById(id);
}

void TestTransferTaskQueue::slowDownloads(int delayMs)
{
    const QVariantMap rule{{"path", QStringLiteral("/pda/101/fcommon/%1/download").arg(_rid)}, {"delay_ms", delayMs}};
    QCOMPARE(_server.admin(QStringLiteral("fault"), rule).value("result").toInt(), 200);
}

QList<FileTransferTask> TestTransferTaskQueue::downloadMany(FileTransferTaskQueue &queue, int count,
                                                            const QString &folder)
{
    QList<FileTransferTask> tasks;
    QSignalSpy added(&queue, &FileTransferTaskQueue::stateChanged);
    for (int i = 0; i < count; ++i) {
        const int before = added.count();
        if (!queue.downloadFileFromCircle(_rid, QStringLiteral("-1"), QStringLiteral("copy %1.bin").arg(i), _size,
                                          folder, false, true, _version))
            return {};
        tasks.append(added.at(before).at(0).value<FileTransferTask>());
    }
    return tasks;
}

void TestTransferTaskQueue::refusedEntryPoints_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("argument");
    QTest::newRow("upload: no circle") << "up-circle" << "";
    QTest::newRow("upload: missing file") << "up-path" << "missing.bin";
    QTest::newRow("upload: a folder") << "up-path" << "";
    QTest::newRow("download: no rid") << "down-rid" << "";
    QTest::newRow("download: no name") << "down-name" << "";
    QTest::newRow("download: parent name") << "down-name" << "..";
    QTest::newRow("download: name with a separator") << "down-name" << "../escape.bin";
    QTest::newRow("download: missing folder") << "down-folder" << "missing";
    QTest::newRow("download: folder is a file") << "down-folder" << "source.bin";
}

void TestTransferTaskQueue::refusedEntryPoints()
{
    QFETCH(QString, call);
    QFETCH(QString, argument);
    FileTransferTaskQueue queue(false);
    QSignalSpy changes(&queue, &FileTransferTaskQueue::stateChanged);
    const QString folder = downloadsFolder(QStringLiteral("refused"));
    const QString file = _work.filePath(QStringLiteral("source.bin"));
    bool result = true;
    if (call == QLatin1String("up-circle"))
        result = queue.uploadFileToCircle(argument, QString(), file, false, true, "", "", "", "0", false);
    else if (call == QLatin1String("up-path"))
        result = queue.uploadFileToCircle("-1", QString(), _work.filePath(argument), false, true, "", "", "", "0",
                                          false);
    else if (call == QLatin1String("down-rid"))
        result = queue.downloadFileFromCircle(argument, "-1", "a.bin", 1, folder, false, true, 1);
    else if (call == QLatin1String("down-name"))
        result = queue.downloadFileFromCircle(_rid, "-1", argument, 1, folder, false, true, 1);
    else
        result = queue.downloadFileFromSyncDisk(_rid, "a.bin", 1, "1", _work.filePath(argument));
    QVERIFY(!result);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(queue.loaderCount(), 0);
    UserDatabase database;
    QVERIFY(database.runningTransferTasks(-1).isEmpty());
    QVERIFY(!QFile::exists(_work.filePath(QStringLiteral("escape.bin"))));
}

void TestTransferTaskQueue::uploadTargets_data()
{
    QTest::addColumn<QString>("circle");
    QTest::addColumn<QString>("rid");
    QTest::addColumn<bool>("newVersion5");
    QTest::addColumn<int>("target");
    QTest::newRow("circle disk") << "7" << "" << false << 2;
    QTest::newRow("own disk, new file") << "-1" << "" << false << 3;
    QTest::newRow("own disk, new version") << "-1" << "r1" << false << 7;
    QTest::newRow("own disk, new version 5") << "-1" << "r1" << true << 5;
}

void TestTransferTaskQueue::uploadTargets()
{
    QFETCH(QString, circle);
    QFETCH(QString, rid);
    QFETCH(bool, newVersion5);
    QFETCH(int, target);
    // Nothing starts without auto-start: the row is only shown and stored.
    FileTransferTaskQueue queue(false);
    QSignalSpy changes(&queue, &FileTransferTaskQueue::stateChanged);
    const QString file = _work.filePath(QStringLiteral("source.bin"));
    QVERIFY(queue.uploadFileToCircle(circle, "f1", file, false, circle == "-1", "s", "u", rid, "4", newVersion5));
    // Shown at once, before its checksum; stored only once the checksum is known.
    QCOMPARE(changes.count(), 1);
    const FileTransferTask shown = changes.at(0).at(0).value<FileTransferTask>();
    QCOMPARE(shown.target, target);
    QCOMPARE(shown.state, int(FileTransferTask::Waiting));
    QVERIFY(shown.file_checksum.isEmpty());
    QVERIFY(storedTask(shown.id).id != shown.id);
    QTRY_COMPARE(storedTask(shown.id).file_checksum, _md5);
    const FileTransferTask stored = storedTask(shown.id);
    QCOMPARE(stored.target, target);
    QCOMPARE(stored.file_revision, 4);
    QCOMPARE(stored.prid, QStringLiteral("f1"));
    QVERIFY(queue.hasLoader(stored));
    QVERIFY(!queue.isLoaderRunning(stored));
    UserDatabase database;
    database.removeTransferTask(stored);
}

// Only an upload that made its file on the server is marked so (a cancel may remove that file);
// one the server maps onto an existing same-named file is a new version of the user's file.
void TestTransferTaskQueue::serverCreatedFileIsMarked_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("new name") << false;
    QTest::newRow("name already on the server") << true;
}

void TestTransferTaskQueue::serverCreatedFileIsMarked()
{
    QFETCH(bool, nameTaken);
    const QString file = downloadsFolder(QStringLiteral("created")) + QLatin1Char('/')
                         + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".bin");
    QString existing;
    if (nameTaken) {
        TransferFiles::write(file, kBlock + 11, 5);
        existing = TransferFiles::uploadToOwnDisk(file).rid;
        QVERIFY(!existing.isEmpty());
    }
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    TransferFiles::write(file, kBlock + 11, 21);
    QVERIFY(queue.uploadFileToCircle("-1", QString(), file, false, true, "", "", "", "0", false));
    QTRY_COMPARE_WITH_TIMEOUT(watch.uploadFinished.size(), 1, 60000);
    const FileTransferTask up = watch.uploadFinished.first();
    QCOMPARE(up.state, int(FileTransferTask::Done));
    QCOMPARE(up.target, 3);
    QCOMPARE(up.rid == existing, nameTaken);
    QCOMPARE(up.createdOnServer, !nameTaken);
    // Never stored: a task read back knows nothing of it.
    QVERIFY(!storedTask(up.id).createdOnServer);
}

void TestTransferTaskQueue::uploadAndDownloadKeepTheBytes()
{
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    const QString file = _work.filePath(QStringLiteral("round trip.bin"));
    const QString md5 = TransferFiles::write(file, 3 * kBlock + 5, 9);
    QVERIFY(queue.uploadFileToCircle("-1", QString(), file, false, true, "", "", "", "0", false));
    QTRY_COMPARE_WITH_TIMEOUT(watch.uploadFinished.size(), 1, 60000);
    const FileTransferTask up = watch.uploadFinished.first();
    QCOMPARE(up.state, int(FileTransferTask::Done));
    QVERIFY(!up.rid.isEmpty());
    QCOMPARE(storedTask(up.id).state, int(FileTransferTask::Done));
    QCOMPARE(storedTask(up.id).rid, up.rid);

    // Into a folder that holds the name already: the download keeps the local file and
    // takes a free name.
    const QString folder = downloadsFolder(QStringLiteral("round"));
    QFile existing(folder + QStringLiteral("/round trip.bin"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    QVERIFY(queue.downloadFileFromCircle(up.rid, "-1", "round trip.bin", 3 * kBlock + 5, folder + "/", true, true,
                                         1));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    const FileTransferTask down = watch.downloadFinished.first();
    QCOMPARE(down.state, int(FileTransferTask::Done));
    QCOMPARE(down.path, folder + QStringLiteral("/round trip (1).bin"));
    QCOMPARE(TransferFiles::md5Of(down.path), md5);
    QCOMPARE(TransferFiles::md5Of(existing.fileName()), TransferFiles::md5Of(existing.fileName()));
    QCOMPARE(existing.size(), qint64(4));
    QCOMPARE(storedTask(down.id).path, down.path);
    QVERIFY(!QFile::exists(gAppUserCacheDir() + QLatin1Char('/') + down.id));
    QTRY_COMPARE(queue.loaderCount(), 0);
    QCOMPARE(queue.runningCount(), 0);
}

void TestTransferTaskQueue::unreadableFileFailsItsOwnTask()
{
    // A stored upload whose file went away before its checksum could be taken.
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    FileTransferTask task;
    task.id = FileTransferTask::newTaskId();
    task.type = FileTransferTask::Upload;
    task.target = FileTransfer::OwnDisk;
    task.path = _work.filePath(QStringLiteral("gone.bin"));
    task.state = FileTransferTask::Failed;
    UserDatabase database;
    QVERIFY(database.insertTransferTask(task));
    QVERIFY(queue.resumeTask(task));
    QTRY_COMPARE(watch.uploadFinished.size(), 1);
    const FileTransferTask failed = watch.uploadFinished.first();
    QCOMPARE(failed.state, int(FileTransferTask::Failed));
    QVERIFY(failed.error_desc.contains(QStringLiteral("gone.bin")));
    QVERIFY(failed.file_checksum.isEmpty());
    QCOMPARE(storedTask(task.id).state, int(FileTransferTask::Failed));
    QCOMPARE(queue.loaderCount(), 0);
    // It is not tried again by itself.
    const int changes = watch.changes;
    QTest::qWait(300);
    QCOMPARE(watch.changes, changes);
    QCOMPARE(watch.uploadFinished.size(), 1);
    database.removeTransferTask(task);
}

void TestTransferTaskQueue::failureIsAnnouncedOnItsOwnDirection()
{
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    // The server answers the download with its "file is not there" code.
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", QStringLiteral("/pda/101/fcommon/*")},
                                                     {"result", 508},
                                                     {"message", "gone"},
                                                     {"fields", QVariantMap{{"size", 1000000}, {"version", 9}}}})
                 .value("result")
                 .toInt(),
             200);
    QVERIFY(queue.downloadFileFromCircle(_rid, "-1", "failing.bin", _size, downloadsFolder("failing"), false, true,
                                         _version));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    const FileTransferTask failed = watch.downloadFinished.first();
    QCOMPARE(failed.state, int(FileTransferTask::Failed));
    QVERIFY(!failed.error_desc.isEmpty());
    QVERIFY(watch.uploadFinished.isEmpty());
    // A refusal writes no size the download never received into its progress.
    QCOMPARE(failed.file_transferred, qint64(0));
    QCOMPARE(storedTask(failed.id).state, int(FileTransferTask::Failed));
    QVERIFY(!QFile::exists(downloadsFolder("failing") + "/failing.bin"));
}

void TestTransferTaskQueue::limitHeldAndPausedWaitingTaskNeverStarts()
{
    gAppSetMaxTransferCount(2);
    slowDownloads(150);
    FileTransferTaskQueue queue(true);
    QCOMPARE(queue.maxCount(), 2);
    QueueWatch watch(queue);
    const QString folder = downloadsFolder(QStringLiteral("limit"));
    const QList<FileTransferTask> tasks = downloadMany(queue, 5, folder);
    QCOMPARE(tasks.size(), 5);
    QCOMPARE(queue.runningCount(), 2);
    QCOMPARE(queue.pendingCount(), 3);
    // The last one is paused while it still waits: it must not start when slots free.
    QVERIFY(queue.pauseTask(tasks.last()));
    QCOMPARE(watch.stateOf(tasks.last().id), int(FileTransferTask::Paused));
    QCOMPARE(storedTask(tasks.last().id).state, int(FileTransferTask::Paused));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 4, 120000);
    QCOMPARE(watch.maxRunning, 2);
    QVERIFY(!watch.everRunning.contains(tasks.last().id));
    QCOMPARE(queue.runningCount(), 0);
    QCOMPARE(watch.stateOf(tasks.last().id), int(FileTransferTask::Paused));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(TransferFiles::md5Of(folder + QStringLiteral("/copy %1.bin").arg(i)), _md5);

    // Resumed, it runs and finishes.
    QVERIFY(queue.resumeTask(storedTask(tasks.last().id)));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 5, 60000);
    QCOMPARE(watch.downloadFinished.last().state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(folder + QStringLiteral("/copy 4.bin")), _md5);
}

void TestTransferTaskQueue::pauseResumeAndCancelOne()
{
    slowDownloads(500);
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    const QString folder = downloadsFolder(QStringLiteral("one"));
    const QList<FileTransferTask> tasks = downloadMany(queue, 2, folder);
    QCOMPARE(tasks.size(), 2);
    const FileTransferTask &paused = tasks.at(0);
    const FileTransferTask &cancelled = tasks.at(1);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.last.value(paused.id).block_list.isEmpty(), 60000);

    QVERIFY(queue.pauseTask(paused));
    QCOMPARE(queue.runningCount(), 1);
    QVERIFY(!queue.isLoaderRunning(paused));
    QVERIFY(queue.hasLoader(paused));
    const FileTransferTask storedPause = storedTask(paused.id);
    QCOMPARE(storedPause.state, int(FileTransferTask::Paused));
    QVERIFY(!storedPause.block_list.isEmpty());
    QVERIFY(storedPause.file_transferred < _size);

    QVERIFY(queue.cancelTask(cancelled));
    QCOMPARE(watch.stateOf(cancelled.id), int(FileTransferTask::Cancelled));
    QCOMPARE(storedTask(cancelled.id).state, int(FileTransferTask::Cancelled));
    QVERIFY(!queue.hasLoader(cancelled));
    QCOMPARE(queue.runningCount(), 0);

    _server.admin(QStringLiteral("fault/clear"));
    QVERIFY(queue.resumeTask(storedPause));
    QCOMPARE(queue.runningCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    QCOMPARE(watch.downloadFinished.first().id, paused.id);
    QCOMPARE(watch.downloadFinished.first().state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(folder + QStringLiteral("/copy 0.bin")), _md5);
    QVERIFY(!QFile::exists(folder + QStringLiteral("/copy 1.bin")));
    QCOMPARE(queue.runningCount(), 0);
    // Cancelling a task that has no loader any more only reports it.
    QVERIFY(queue.cancelTask(storedTask(cancelled.id)));
}

void TestTransferTaskQueue::pauseResumeAndCancelAll()
{
    gAppSetMaxTransferCount(2);
    slowDownloads(150);
    const QString folder = downloadsFolder(QStringLiteral("all"));
    {
        FileTransferTaskQueue queue(true);
        QueueWatch watch(queue);
        const QList<FileTransferTask> tasks = downloadMany(queue, 4, folder);
        QCOMPARE(tasks.size(), 4);
        // Pause all, as the transfer list does: every task it shows.
        for (const FileTransferTask &task : tasks)
            QVERIFY(queue.pauseTask(task));
        QCOMPARE(queue.runningCount(), 0);
        QCOMPARE(queue.pendingCount(), 0);
        QVERIFY(!queue.hasRunningLoaders());
        for (const FileTransferTask &task : tasks)
            QCOMPARE(storedTask(task.id).state, int(FileTransferTask::Paused));

        // Resume all: the limit still holds; all finish.
        for (const FileTransferTask &task : tasks)
            QVERIFY(queue.resumeTask(storedTask(task.id)));
        QCOMPARE(queue.runningCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 4, 120000);
        QVERIFY(watch.maxRunning <= 2);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(TransferFiles::md5Of(folder + QStringLiteral("/copy %1.bin").arg(i)), _md5);
    }
    {
        FileTransferTaskQueue queue(true);
        QueueWatch watch(queue);
        const QList<FileTransferTask> tasks = downloadMany(queue, 3, downloadsFolder(QStringLiteral("all-cancel")));
        for (const FileTransferTask &task : tasks)
            QVERIFY(queue.cancelTask(task));
        for (const FileTransferTask &task : tasks) {
            QCOMPARE(watch.stateOf(task.id), int(FileTransferTask::Cancelled));
            QCOMPARE(storedTask(task.id).state, int(FileTransferTask::Cancelled));
        }
        QCOMPARE(queue.runningCount(), 0);
        QCOMPARE(queue.loaderCount(), 0);
        QTest::qWait(300);
        QVERIFY(watch.downloadFinished.isEmpty());
        QVERIFY(QDir(downloadsFolder(QStringLiteral("all-cancel"))).isEmpty());
    }
}

void TestTransferTaskQueue::folderTaskIsStoredDoneAndNotCounted()
{
    FileTransferTaskQueue queue(false);
    QueueWatch watch(queue);
    FileTransferTask folder;
    folder.id = FileTransferTask::newTaskId();
    folder.isdir = true;
    folder.path = _work.filePath(QStringLiteral("tree"));
    FileTransferTask file;
    file.id = FileTransferTask::newTaskId();
    file.pid = folder.id;
    file.type = FileTransferTask::Download;
    file.rid = _rid;
    file.file_size = _size;
    file.file_revision = _version;
    file.path = _work.filePath(QStringLiteral("tree/a.bin"));
    QCOMPARE(queue.addTasks({folder, file}), 1);
    QCOMPARE(watch.stateOf(folder.id), int(FileTransferTask::Done));
    QCOMPARE(watch.last.value(folder.id).type, 3);
    QCOMPARE(queue.loaderCount(), 1);
    QVERIFY(queue.hasLoader(file));
    FileTransferTask withoutId;
    withoutId.id.clear();
    QVERIFY(!queue.addTask(withoutId));
}

void TestTransferTaskQueue::downloadThatCannotBePutInPlaceFails_data()
{
    // The file's folder below the download folder; where "blocked", a file stands in its way.
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("text");
    const QString failed = QStringLiteral("文件下载失败");
    const QString tooLong = QStringLiteral("文件名对目标文件夹可能过长。您可以缩短文件名并重试，或者尝试路径较短的位置");
    QTest::newRow("short path") << QStringLiteral("inner") << true << failed;
    // Long for other systems, not for this file system: the failure is not the length's.
    QTest::newRow("path over 260 characters that fits")
        << QString(200, QLatin1Char('x')) + QLatin1Char('/') + QString(100, QLatin1Char('y')) << true << failed;
    // A folder name the file system cannot hold (over 255 bytes).
    QTest::newRow("name too long for the file system") << QString(300, QLatin1Char('n')) << false << tooLong;
}

void TestTransferTaskQueue::downloadThatCannotBePutInPlaceFails()
{
    QFETCH(QString, inner);
    QFETCH(bool, blocked);
    QFETCH(QString, text);
    slowDownloads(300);
    const QString folder = downloadsFolder(QStringLiteral("blocked"));
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    // The task belongs to a folder download whose own row is failed with it.
    FileTransferTask group;
    group.isdir = true;
    group.path = folder;
    UserDatabase database;
    QVERIFY(database.insertTransferTask(group));
    FileTransferTask task;
    task.pid = group.id;
    task.type = FileTransferTask::Download;
    task.target = FileTransfer::OwnDisk;
    task.rid = _rid;
    task.file_size = _size;
    task.file_revision = _version;
    task.path = folder + QLatin1Char('/') + inner + QStringLiteral("/file.bin");
    QCOMPARE(queue.addTasks({task}), 1);
    // Where the file's folder should be, a file stands: the folder cannot be made.
    if (blocked) {
        QFile blocker(folder + QLatin1Char('/') + inner.section(QLatin1Char('/'), 0, 0));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    const FileTransferTask failed = watch.downloadFinished.first();
    QCOMPARE(failed.state, int(FileTransferTask::Failed));
    QCOMPARE(failed.error_desc, text);
    QCOMPARE(storedTask(task.id).state, int(FileTransferTask::Failed));
    QCOMPARE(storedTask(group.id).state, int(FileTransferTask::Failed));
    QVERIFY(watch.uploadFinished.isEmpty());
}

void TestTransferTaskQueue::killedProcessTasksComeBackFailedAndResume()
{
    const QString folder = downloadsFolder(QStringLiteral("killed"));
    const QString destination = folder + QStringLiteral("/big.bin");
    slowDownloads(250);
    QString taskId;
    {
        DyingChildProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.setStandardOutputFile(_work.filePath(QStringLiteral("driver.log")), QIODevice::Append);
        driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/taskqueue_driver"),
                     {_server.host(), _sync.path(), _rid, QString::number(_version), QString::number(_size), folder,
                      QStringLiteral("big.bin")});
        QVERIFY(driver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                UserDatabase database;
                for (const FileTransferTask &task : database.runningTransferTasks(FileTransferTask::Download)) {
                    // Some blocks are stored (the resume state is stored a batch at a time).
                    if (task.path == destination && !task.block_list.split(',', Qt::SkipEmptyParts).isEmpty()) {
                        taskId = task.id;
                        return true;
                    }
                }
                return false;
            }(),
            60000);
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }
    QVERIFY(!QFile::exists(destination));
    _server.admin(QStringLiteral("fault/clear"));

    // The next login's queue finds the task failed and starts nothing by itself.
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    const FileTransferTask interrupted = storedTask(taskId);
    QCOMPARE(interrupted.state, int(FileTransferTask::Failed));
    QCOMPARE(interrupted.error_desc, kNetworkFailed);
    QVERIFY(interrupted.file_transferred > 0 && interrupted.file_transferred < _size);
    QCOMPARE(queue.loaderCount(), 0);

    QVERIFY(queue.resumeTask(interrupted));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    QCOMPARE(watch.downloadFinished.first().state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(destination), _md5);
    QCOMPARE(storedTask(taskId).state, int(FileTransferTask::Done));
    QVERIFY(!QFile::exists(gAppUserCacheDir() + QLatin1Char('/') + taskId));
}

// Promise: a crash in the middle — the queue gathers its rows for one commit; a download
// announced done is stored done with its file in place, and resuming what a kill left fetches
// each file once: no copy of a finished one beside it.
void TestTransferTaskQueue::killBetweenGatheredWritesKeepsEveryAnnouncedDownload()
{
    const int copies = 150;
    const QString source = _work.filePath(QStringLiteral("small.bin"));
    const QString md5 = TransferFiles::write(source, 6000, 11);
    const TransferFiles::Uploaded small = TransferFiles::uploadToOwnDisk(source, QString(), 1, 0);
    QVERIFY(!small.rid.isEmpty());
    const QString folder = downloadsFolder(QStringLiteral("copies"));
    const QString announcedLog = _work.filePath(QStringLiteral("copies.log"));
    // Slow enough that the kill comes while most copies are still to come.
    const QVariantMap rule{{"path", QStringLiteral("/pda/101/fcommon/%1/download").arg(small.rid)}, {"delay_ms", 20}};
    QCOMPARE(_server.admin(QStringLiteral("fault"), rule).value("result").toInt(), 200);
    const auto announced = [&announcedLog] {
        QFile log(announcedLog);
        QStringList ids;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (line.startsWith("done "))
                    ids << QString::fromUtf8(line.mid(5));
            }
        }
        return ids;
    };
    {
        DyingChildProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver.setStandardOutputFile(announcedLog);
        driver.start(QCoreApplication::applicationDirPath() + QStringLiteral("/taskqueue_driver"),
                     {_server.host(), _sync.path(), small.rid, QString::number(small.version), QStringLiteral("6000"),
                      folder, QStringLiteral("copy"), QString::number(copies)});
        QVERIFY(driver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(announced().size() >= 20, 60000);
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    }
    _server.admin(QStringLiteral("fault/clear"));
    const QStringList done = announced();
    QVERIFY(done.size() < copies);

    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    UserDatabase database;
    FileTransferTaskList toResume;
    for (const FileTransferTask &task : database.runningTransferTasks(FileTransferTask::Download)) {
        if (QFileInfo(task.path).path() == folder)
            toResume << task;
    }
    for (const QString &id : done) {
        const FileTransferTask task = storedTask(id);
        QCOMPARE(task.state, int(FileTransferTask::Done));
        QCOMPARE(TransferFiles::md5Of(task.path), md5);
    }
    QVERIFY(toResume.size() <= copies - done.size());
    for (const FileTransferTask &task : qAsConst(toResume)) {
        QCOMPARE(task.state, int(FileTransferTask::Failed));
        QVERIFY(queue.resumeTask(task));
    }
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), toResume.size(), 120000);
    QStringList names;
    for (int i = 0; i < copies; ++i)
        names << QStringLiteral("copy %1").arg(i);
    const QStringList present = QDir(folder).entryList(QDir::Files);
    for (const QString &name : qAsConst(present)) {
        QVERIFY2(names.contains(name), qPrintable(name));
        QCOMPARE(TransferFiles::md5Of(folder + QLatin1Char('/') + name), md5);
    }
    // Every task the kill left out of the lists was asked for but not yet stored.
    QVERIFY(present.size() <= copies);
    QVERIFY(present.size() >= done.size() + toResume.size());
}

// Outcomes are gathered for a shared commit only while other transfers may still end: the
// last one of a batch is stored and announced at the next pass of the event loop, not a
// gathering interval later.
void TestTransferTaskQueue::lastOutcomeIsStoredAndAnnouncedAtTheNextPass()
{
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    const QString folder = downloadsFolder(QStringLiteral("last"));
    const QList<FileTransferTask> tasks = downloadMany(queue, 2, folder);
    QCOMPARE(tasks.size(), 2);
    QDeadlineTimer deadline(60000);
    // Only what arrives is handled: no pass of the loop waits for a timer of its own.
    while (queue.loaderCount() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QCOMPARE(queue.loaderCount(), 0);
    for (int pass = 0; pass < 3 && watch.downloadFinished.size() < 2; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(watch.downloadFinished.size(), 2);
    for (const FileTransferTask &task : tasks) {
        QCOMPARE(storedTask(task.id).state, int(FileTransferTask::Done));
        QCOMPARE(TransferFiles::md5Of(storedTask(task.id).path), _md5);
    }
}

// The queue makes the cache folder once for many downloads: one removed in between (a
// cleaner, the user) is made again for the next download, which stages its file there.
void TestTransferTaskQueue::cacheFolderRemovedBetweenDownloadsIsMadeAgain()
{
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    const QString folder = downloadsFolder(QStringLiteral("recache"));
    QCOMPARE(downloadMany(queue, 1, folder).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    QVERIFY(QDir(gAppUserCacheDir()).removeRecursively());
    QVERIFY(queue.downloadFileFromCircle(_rid, QStringLiteral("-1"), QStringLiteral("again.bin"), _size, folder, false,
                                         true, _version));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 2, 60000);
    const FileTransferTask again = watch.downloadFinished.last();
    QCOMPARE(again.state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(folder + QStringLiteral("/again.bin")), _md5);
    QVERIFY(QFileInfo(gAppUserCacheDir()).isDir());
}

void TestTransferTaskQueue::verifiedDownloadGivesItsSlotToTheNext_data()
{
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("pausedMeanwhile");
    QTest::newRow("acknowledged late") << true << false;
    QTest::newRow("acknowledgement refused") << false << false;
    QTest::newRow("paused while acknowledged") << true << true;
}

// With one transfer slot, the next download starts once the first one is verified, while the
// server's acknowledgement of the first is still out. The first file is put in place and
// announced only with that acknowledgement; a refused one fails it, and it is not in place.
// A pause by hand then has nothing left to stop: the acknowledgement still finishes it.
void TestTransferTaskQueue::verifiedDownloadGivesItsSlotToTheNext()
{
    QFETCH(bool, acknowledged);
    QFETCH(bool, pausedMeanwhile);
    gAppSetMaxTransferCount(1);
    QList<TransferFiles::Uploaded> files;
    QStringList md5s;
    for (int i = 0; i < 2; ++i) {
        const QString source = _work.filePath(QStringLiteral("settled %1.bin").arg(i));
        md5s.append(TransferFiles::write(source, 5000 + i, quint32(40 + i)));
        files.append(TransferFiles::uploadToOwnDisk(source, QString(), 1, 0));
        QVERIFY(!files.last().rid.isEmpty());
    }
    // The first file's questions (the newest rule is taken first): the download details pass,
    // the acknowledgement waits.
    const QString info = QStringLiteral("/pda/101/fcommon/%1/get_download_info").arg(files.first().rid);
    QVariantMap late{{"path", info}, {"delay_ms", 3000}, {"times", 1}};
    if (!acknowledged) {
        late.insert(QStringLiteral("result"), 500);
        late.insert(QStringLiteral("message"), QStringLiteral("refused"));
    }
    QCOMPARE(_server.admin(QStringLiteral("fault"), late).value("result").toInt(), 200);
    QCOMPARE(_server.admin(QStringLiteral("fault"), {{"path", info}, {"delay_ms", 1}, {"times", 1}})
                 .value("result")
                 .toInt(),
             200);

    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    const QString folder = downloadsFolder(QString::fromLatin1(QTest::currentDataTag()));
    for (int i = 0; i < 2; ++i) {
        QVERIFY(queue.downloadFileFromCircle(files.at(i).rid, "-1", QStringLiteral("settled %1.bin").arg(i),
                                             5000 + i, folder, false, true, files.at(i).version));
    }
    const QString first = folder + QStringLiteral("/settled 0.bin");
    const QString second = folder + QStringLiteral("/settled 1.bin");
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 30000);
    QCOMPARE(watch.downloadFinished.first().path, second);
    QCOMPARE(TransferFiles::md5Of(second), md5s.at(1));
    QVERIFY(!QFile::exists(first));
    QCOMPARE(queue.loaderCount(), 1);
    QCOMPARE(queue.runningCount(), 0);
    if (pausedMeanwhile) {
        FileTransferTask firstTask;
        for (const FileTransferTask &task : qAsConst(watch.last))
            firstTask = task.path == first ? task : firstTask;
        QVERIFY(!firstTask.id.isEmpty());
        queue.pauseTask(firstTask);
    }

    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 2, 30000);
    const FileTransferTask outcome = watch.downloadFinished.last();
    QCOMPARE(outcome.path, first);
    QCOMPARE(outcome.state, int(acknowledged ? FileTransferTask::Done : FileTransferTask::Failed));
    QCOMPARE(storedTask(outcome.id).state, outcome.state);
    QCOMPARE(QFile::exists(first), acknowledged);
    if (acknowledged)
        QCOMPARE(TransferFiles::md5Of(first), md5s.at(0));
    QTRY_COMPARE(queue.loaderCount(), 0);
}

// Promise: a crash in the middle — a verified download that cannot be put in place keeps its
// staging file and the blocks its failed row lists; the next attempt places it without
// fetching a block again.
void TestTransferTaskQueue::failedPlacementKeepsTheVerifiedStagingFile()
{
    const QString folder = downloadsFolder(QStringLiteral("unplaced"));
    // A file stands where the download's folder should be.
    const QString blocker = folder + QStringLiteral("/inner");
    QFile blocking(blocker);
    QVERIFY(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    FileTransferTask task;
    task.type = FileTransferTask::Download;
    task.target = FileTransfer::OwnDisk;
    task.rid = _rid;
    task.file_size = _size;
    task.file_revision = _version;
    task.path = blocker + QStringLiteral("/file.bin");
    QCOMPARE(queue.addTasks({task}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    QCOMPARE(watch.downloadFinished.first().state, int(FileTransferTask::Failed));
    QTRY_COMPARE(queue.loaderCount(), 0);
    const FileTransferTask failed = storedTask(task.id);
    QCOMPARE(failed.state, int(FileTransferTask::Failed));
    QCOMPARE(failed.block_list.split(QLatin1Char(','), Qt::SkipEmptyParts).size(), int((_size + kBlock - 1) / kBlock));
    const QString staging = gAppUserCacheDir() + QLatin1Char('/') + task.id;
    QCOMPARE(TransferFiles::md5Of(staging), _md5);

    QVERIFY(QFile::remove(blocker));
    const int blocksAsked = _server.requestCount(kBlockRoute);
    QVERIFY(queue.resumeTask(failed));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 2, 60000);
    QCOMPARE(watch.downloadFinished.last().state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(task.path), _md5);
    QCOMPARE(_server.requestCount(kBlockRoute), blocksAsked);
    QTRY_COMPARE(queue.loaderCount(), 0);
    QVERIFY(!QFile::exists(staging));
}

void TestTransferTaskQueue::failedCommitAnnouncesNothingAndIsWrittenAgain_data()
{
    // busy: another connection holds the write lock (else the commit itself is refused, as on
    // a full disk); untilRestart: the queue goes (the user signs out) while its commits fail.
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("untilRestart");
    QTest::newRow("another writer holds the database") << true << false;
    QTest::newRow("the commit is refused") << false << false;
    QTest::newRow("another writer holds the database until a restart") << true << true;
}

// Promise: a crash in the middle — a commit of the queue's gathered rows that fails (a busy
// database, a full disk) announces none of the outcomes it held and places no file; they are
// written by a later commit, and what a restart finds resumes to the same end.
void TestTransferTaskQueue::failedCommitAnnouncesNothingAndIsWrittenAgain()
{
    QFETCH(bool, busy);
    QFETCH(bool, untilRestart);
    const QString folder = downloadsFolder(QString::fromLatin1(QTest::currentDataTag()));
    const QString target = folder + QStringLiteral("/late.bin");
    auto queue = std::make_unique<FileTransferTaskQueue>(true);
    auto watch = std::make_unique<QueueWatch>(*queue);
    UserDatabase database;
    sqlite3 *connection = DbConnection::handleOf(QSqlDatabase::database(database.connectionName()));
    QVERIFY(connection);
    QVERIFY(queue->downloadFileFromCircle(_rid, QStringLiteral("-1"), QStringLiteral("late.bin"), _size, folder, false,
                                          true, _version));
    const QString id = watch->last.firstKey();
    QTRY_COMPARE(storedTask(id).id, id);

    int refusals = 0;
    RawDatabase other(database.databasePath());
    if (busy) {
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        sqlite3_busy_handler(
            connection, [](void *count, int) { return ++*static_cast<int *>(count), 0; }, &refusals);
    } else {
        sqlite3_commit_hook(connection, [](void *count) { return ++*static_cast<int *>(count), 1; }, &refusals);
    }
    const auto mend = [&] {
        if (busy) {
            other.exec(QStringLiteral("ROLLBACK"));
            sqlite3_busy_timeout(connection, 30000);
        } else {
            sqlite3_commit_hook(connection, nullptr, nullptr);
        }
    };
    auto mendAtTheEnd = qScopeGuard(mend);
    // The download ends, and a commit after that fails (the one that carries its outcome,
    // or one that writes it again): nothing of it is announced, its file is not placed.
    QTRY_COMPARE_WITH_TIMEOUT(queue->loaderCount(), 0, 60000);
    const int refusedBefore = refusals;
    QTRY_VERIFY(refusals > refusedBefore || !watch->downloadFinished.isEmpty());
    QVERIFY(watch->downloadFinished.isEmpty());
    QVERIFY(watch->stateOf(id) != FileTransferTask::Done);
    QVERIFY(!QFile::exists(target));
    const QString stateQuery = QStringLiteral("SELECT state FROM file_transfer_task WHERE id = '%1'").arg(id);
    QVERIFY(other.scalar(stateQuery).toInt() != FileTransferTask::Done);

    if (untilRestart) {
        watch.reset();
        queue.reset();
        mendAtTheEnd.dismiss();
        mend();
        // The verified file waits in its staging file for the next login, which resumes it.
        QCOMPARE(TransferFiles::md5Of(gAppUserCacheDir() + QLatin1Char('/') + id), _md5);
        QVERIFY(!QFile::exists(target));
        queue = std::make_unique<FileTransferTaskQueue>(true);
        watch = std::make_unique<QueueWatch>(*queue);
        QCOMPARE(storedTask(id).state, int(FileTransferTask::Failed));
        QVERIFY(queue->resumeTask(storedTask(id)));
    } else {
        mendAtTheEnd.dismiss();
        mend();
    }
    QTRY_COMPARE_WITH_TIMEOUT(watch->downloadFinished.size(), 1, 60000);
    QCOMPARE(watch->downloadFinished.first().state, int(FileTransferTask::Done));
    QCOMPARE(watch->stateOf(id), int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(target), _md5);
    QTRY_COMPARE(queue->loaderCount(), 0);
    watch.reset();
    queue.reset();

    // The next login finds it done and in place.
    FileTransferTaskQueue again(true);
    QCOMPARE(RawDatabase(database.databasePath()).scalar(stateQuery).toInt(), int(FileTransferTask::Done));
    QCOMPARE(storedTask(id).path, target);
    QVERIFY(!QFile::exists(gAppUserCacheDir() + QLatin1Char('/') + id));
}

// A download whose target lies on another file system is copied there on a worker thread
// before the write transaction: other writers of the database are not kept waiting for it.
// The copy an earlier attempt left half made (a kill in the middle) is written over.
void TestTransferTaskQueue::downloadOntoAnotherFileSystemIsCopiedBeforeTheTransaction()
{
    const QString folder = downloadsFolder(QStringLiteral("elsewhere"));
    TmpfsMount elsewhere(folder, 64 << 20);
    if (!elsewhere.isMounted())
        QSKIP(qPrintable(elsewhere.reason()));
    const QString databasePath = UserDatabase().databasePath();
    std::atomic<bool> copied{false};
    std::atomic<bool> onWorker{false};
    std::atomic<bool> databaseFree{false};
    QThread *const guiThread = QThread::currentThread();
    StagingFilePlacement::setBeforeCopy([&](const QString &staging, const QString &target) {
        QFile leftover(StagingFilePlacement::copyPathFor(staging, target));
        if (leftover.open(QIODevice::WriteOnly))
            leftover.write("half a copy");
        onWorker = QThread::currentThread() != guiThread;
        databaseFree = anotherWriterGetsIn(databasePath);
        copied = true;
    });
    const auto unhook = qScopeGuard([] { StagingFilePlacement::setBeforeCopy({}); });
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    QVERIFY(queue.downloadFileFromCircle(_rid, QStringLiteral("-1"), QStringLiteral("far.bin"), _size, folder, false,
                                         true, _version));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    QCOMPARE(watch.downloadFinished.first().state, int(FileTransferTask::Done));
    QVERIFY(copied);
    QVERIFY(onWorker);
    QVERIFY(databaseFree);
    QCOMPARE(TransferFiles::md5Of(folder + QStringLiteral("/far.bin")), _md5);
    // Nothing but the file: the copy went into place under its name.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("far.bin")});
    QTRY_COMPARE(queue.loaderCount(), 0);
    QVERIFY(!QFile::exists(gAppUserCacheDir() + QLatin1Char('/') + watch.downloadFinished.first().id));
}

// Promise: a recorded file that never reached the disk — a download placed in its folder a
// moment before the user moves the folder away is done: the folder it went into is flushed
// wherever it went, its row says done, and no block of it is fetched again.
void TestTransferTaskQueue::downloadWhoseFolderMovesRightAfterItsPlacementIsDone()
{
    const QString folder = downloadsFolder(QStringLiteral("moving/inner"));
    const QString moved = _work.filePath(QStringLiteral("moving/moved away"));
    bool movedAway = false;
    PlacedFolders::setBeforeFlush([&](const QStringList &folders) {
        if (folders.contains(folder) && QFile::exists(folder + QStringLiteral("/moving.bin")) && !movedAway)
            movedAway = QDir().rename(folder, moved);
    });
    const auto unhook = qScopeGuard([] { PlacedFolders::setBeforeFlush({}); });
    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    const int blocksAsked = _server.requestCount(kBlockRoute);
    QVERIFY(queue.downloadFileFromCircle(_rid, QStringLiteral("-1"), QStringLiteral("moving.bin"), _size, folder, true,
                                         true, _version));
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 1, 60000);
    QVERIFY(movedAway);
    const FileTransferTask done = watch.downloadFinished.first();
    QCOMPARE(done.state, int(FileTransferTask::Done));
    QCOMPARE(storedTask(done.id).state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(moved + QStringLiteral("/moving.bin")), _md5);
    QVERIFY(!QFile::exists(folder));
    QTRY_COMPARE(queue.loaderCount(), 0);
    QVERIFY(!QFile::exists(gAppUserCacheDir() + QLatin1Char('/') + done.id));
    QCOMPARE(_server.requestCount(kBlockRoute) - blocksAsked, int((_size + kBlock - 1) / kBlock));
}

void TestTransferTaskQueue::sameNamedDownloadsTakeNamesOfTheirOwn_data()
{
    // fetched: the server file each of three downloads of "same.bin" into one folder brings
    // (a, b and c lie in server folders of their own); apartMs: how far apart they end;
    // taken: another program takes the name the first placement chose, right before the file
    // would take it.
    QTest::addColumn<QString>("fetched");
    QTest::addColumn<int>("apartMs");
    QTest::addColumn<bool>("taken");
    QTest::newRow("from different server folders") << "abc" << 0 << false;
    QTest::newRow("the same file twice") << "aab" << 0 << false;
    QTest::newRow("80 ms apart") << "abc" << 80 << false;
    QTest::newRow("the name taken at the last moment") << "abc" << 0 << true;
}

// Downloads the user starts into one folder that bring files of the same name end each under
// a name of its own, as files of different names do one after another, also when they end
// together and are put in place by one commit; a name another program takes at the last moment
// gives way to the next free one. Nothing verified is left unplaced.
void TestTransferTaskQueue::sameNamedDownloadsTakeNamesOfTheirOwn()
{
    QFETCH(QString, fetched);
    QFETCH(int, apartMs);
    QFETCH(bool, taken);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    struct ServerFile
    {
        QString rid;
        int version = 0;
        QString md5;
    };
    QMap<QChar, ServerFile> files;
    ServerFolderModifier remote(_server, QString::fromLatin1(DemoAccounts::DemoUserId));
    int delayMs = 400;
    for (const QChar letter : QStringLiteral("abc")) {
        const QString serverFolder = QStringLiteral("%1 %2").arg(tag, letter);
        const QByteArray content(4000, letter.toLatin1());
        QVERIFY(remote.createFolder(serverFolder));
        QVERIFY(remote.create(serverFolder + QStringLiteral("/same.bin"), content));
        ServerFile &file = files[letter];
        file.md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        for (const QVariant &value : remote.items()) {
            const QVariantMap item = value.toMap();
            if (item.value("path").toString() == serverFolder + QStringLiteral("/same.bin")) {
                file.rid = item.value("remote_id").toString();
                file.version = item.value("version").toInt();
            }
        }
        QVERIFY(!file.rid.isEmpty());
        // Slowed alike, so that the downloads end together, or apartMs after one another.
        const QVariantMap rule{{"path", QStringLiteral("/pda/101/fcommon/%1/download").arg(file.rid)},
                               {"delay_ms", delayMs}};
        QCOMPARE(_server.admin(QStringLiteral("fault"), rule).value("result").toInt(), 200);
        delayMs += apartMs;
    }
    const QString folder = downloadsFolder(QStringLiteral("same names/") + tag);
    QString takenName;
    StagingFilePlacement::setBeforePlace([&](const QString &target) {
        if (!taken || !takenName.isEmpty())
            return;
        takenName = target;
        QFile other(target);
        if (other.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            other.write("another program's");
    });
    const auto unhook = qScopeGuard([] { StagingFilePlacement::setBeforePlace({}); });

    FileTransferTaskQueue queue(true);
    QueueWatch watch(queue);
    QSignalSpy added(&queue, &FileTransferTaskQueue::stateChanged);
    QStringList ids;
    for (const QChar letter : fetched) {
        const ServerFile &file = files.value(letter);
        const int before = added.count();
        QVERIFY(queue.downloadFileFromCircle(file.rid, QStringLiteral("-1"), QStringLiteral("same.bin"), 4000, folder,
                                             true, true, file.version));
        ids << added.at(before).at(0).value<FileTransferTask>().id;
    }
    QTRY_COMPARE_WITH_TIMEOUT(watch.downloadFinished.size(), 3, 60000);
    QTRY_COMPARE(queue.loaderCount(), 0);

    QStringList names{QStringLiteral("same (1).bin"), QStringLiteral("same (2).bin"), QStringLiteral("same.bin")};
    if (taken)
        names.insert(2, QStringLiteral("same (3).bin"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    QSet<QString> placedAt;
    for (int i = 0; i < ids.size(); ++i) {
        const FileTransferTask stored = storedTask(ids.at(i));
        QCOMPARE(stored.state, int(FileTransferTask::Done));
        QCOMPARE(TransferFiles::md5Of(stored.path), files.value(fetched.at(i)).md5);
        placedAt.insert(stored.path);
        QVERIFY(!QFile::exists(gAppUserCacheDir() + QLatin1Char('/') + ids.at(i)));
    }
    QCOMPARE(placedAt.size(), ids.size());
    if (taken) {
        QVERIFY(!placedAt.contains(takenName));
        QFile other(takenName);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another program's"));
    }
}

QTEST_GUILESS_MAIN(TestTransferTaskQueue)
#include "tst_transfertaskqueue.moc"
