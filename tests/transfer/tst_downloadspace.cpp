#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "FileSyncLog.h"
#include "FileSyncer.h"
#include "FileSystemHelpers.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskQueue.h"
#include "HTTPRequestQueue.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "TmpfsMount.h"
#include "SyncFolderFixture.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QtTest>

#include <algorithm>

#include <memory>

namespace {

const qint64 B = 2097152;
const qint64 MiB = 1 << 20;
const QString kNoSpace = QStringLiteral("磁盘空间不足");
const QString kBlockRoute = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download");

QList<int> blocksOf(const QString &blockList)
{
    QList<int> blocks;
    for (const QString &block : blockList.split(QLatin1Char(','), Qt::SkipEmptyParts))
        blocks << block.toInt();
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

// The blocks the server was asked for, from the ranges of the block requests it counted.
QList<int> blocksAskedFor(DevServerProcess &server, const QString &route, qint64 blockSize)
{
    QList<int> blocks;
    const QString field = QStringLiteral("header.range=bytes=");
    for (const QString &query : server.requestQueries(route)) {
        const int at = query.indexOf(field);
        if (at >= 0)
            blocks << int(query.mid(at + field.size()).section(QLatin1Char('-'), 0, 0).toLongLong() / blockSize);
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    return blocks;
}

} // namespace

// Downloads whose staging folder lies on a small file system (a tmpfs mounted over the
// user's cache folder; skipped where the test may not mount one): a download that cannot
// fit fails at once with the reason the user can act on, one that meets a full disk on the
// way keeps the blocks it has, and once there is room again the next attempt finishes the
// file from where it stopped. The target never shows a partial file.
class TestDownloadSpace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void queuedDownloadThatCannotFitFailsAtOnce();
    void diskFilledOnTheWayKeepsWhatArrived();
    void syncDownloadThatCannotFitIsLogged();

private:
    TransferFiles::Uploaded ownDiskFile(const QString &name, qint64 size, quint32 seed, QString *md5);
    FileTransferTaskDown *downloadOf(FileTransferTask &row);
    bool runSyncer(FileSyncer &syncer, const FSNodeMap &items, bool up);

    // Settings and per-user stores of this process alone: tests run side by side.
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
    std::unique_ptr<SyncFolderFixture> _sync;
    QTemporaryDir _work;
};

void TestDownloadSpace::initTestCase()
{
    gAppRegisterMetaTypes();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestDownloadSpace::init()
{
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server.host()));
}

void TestDownloadSpace::cleanup()
{
    _sync.reset();
}

void TestDownloadSpace::cleanupTestCase()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
}

TransferFiles::Uploaded TestDownloadSpace::ownDiskFile(const QString &name, qint64 size, quint32 seed, QString *md5)
{
    const QString source = _work.filePath(name);
    *md5 = TransferFiles::write(source, size, seed);
    return TransferFiles::uploadToOwnDisk(source, QString(), 1, 0);
}

// A download of a queue row, as the queue makes it from the stored row.
FileTransferTaskDown *TestDownloadSpace::downloadOf(FileTransferTask &row)
{
    return TransferFiles::newRowDownload(row, gAppUserCacheDir() + QLatin1Char('/') + row.id);
}

bool TestDownloadSpace::runSyncer(FileSyncer &syncer, const FSNodeMap &items, bool up)
{
    QSignalSpy finished(&syncer, &FileTransferQueue::finished);
    if (up)
        syncer.syncUp(items);
    else
        syncer.syncDown(items);
    return finished.wait(60000);
}

void TestDownloadSpace::queuedDownloadThatCannotFitFailsAtOnce()
{
    QString md5;
    const qint64 size = 5 * B + 77;
    const TransferFiles::Uploaded file = ownDiskFile(QStringLiteral("big.bin"), size, 11, &md5);
    QVERIFY(!file.rid.isEmpty());
    TmpfsMount small(gAppUserCacheDir(), 16 * MiB);
    if (!small.isMounted())
        QSKIP(qPrintable(small.reason()));
    const QString filler = gAppUserCacheDir() + QStringLiteral("/filler");
    QVERIFY(small.fillLeaving(filler, 4 * MiB));

    FileTransferTaskQueue queue(true);
    _sync->session().setTransferTaskQueue(&queue);
    QSignalSpy balloons(&queue, &FileTransferTaskQueue::showTrayToolTip);
    QSignalSpy finished(&queue, &FileTransferTaskQueue::downloadFinish);
    const QString folder = _work.filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/big.bin");
    QVERIFY(_server.resetRequestCounts());
    QVERIFY(queue.downloadFileFromCircle(file.rid, QStringLiteral("-1"), QStringLiteral("big.bin"), size, folder,
                                         false, true, file.version));
    QVERIFY(finished.wait(30000));
    const FileTransferTask failed = finished.first().first().value<FileTransferTask>();
    QCOMPARE(failed.state, int(FileTransferTask::Failed));
    QCOMPARE(failed.error_desc, kNoSpace);
    // Failed at once: not one block was asked for, nothing shows at the target.
    QCOMPARE(_server.requestCount(kBlockRoute), 0);
    QVERIFY(!QFile::exists(target));
    // The tray tells the user (one balloon) what to do something about.
    QTRY_COMPARE(balloons.size(), 1);
    const QString balloon = balloons.first().first().toString();
    QVERIFY2(balloon.contains(kNoSpace) && balloon.contains(QStringLiteral("big.bin")), qPrintable(balloon));

    // Room again: the same task, resumed, completes.
    QVERIFY(QFile::remove(filler));
    UserDatabase database;
    QVERIFY(queue.resumeTask(database.getTaskById(failed.id)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
    QCOMPARE(finished.last().first().value<FileTransferTask>().state, int(FileTransferTask::Done));
    QCOMPARE(TransferFiles::md5Of(target), md5);
    QVERIFY(!QFile::exists(gAppUserCacheDir() + QLatin1Char('/') + failed.id));
    _sync->session().setTransferTaskQueue(nullptr);
}

void TestDownloadSpace::diskFilledOnTheWayKeepsWhatArrived()
{
    QString md5;
    const qint64 size = 5 * B + 99;
    const int blocks = 6;
    const TransferFiles::Uploaded file = ownDiskFile(QStringLiteral("filled.bin"), size, 12, &md5);
    QVERIFY(!file.rid.isEmpty());
    TmpfsMount small(gAppUserCacheDir(), 16 * MiB);
    if (!small.isMounted())
        QSKIP(qPrintable(small.reason()));
    const QString filler = gAppUserCacheDir() + QStringLiteral("/filler");

    UserDatabase database;
    FileTransferTask row = TransferFiles::ownDiskDownloadRow(file, size,
                                                             _work.filePath(QStringLiteral("filled-arrived.bin")));
    QVERIFY(database.insertTransferTask(row));
    const QString staging = gAppUserCacheDir() + QLatin1Char('/') + row.id;

    // There is room when it starts; after its first block another program takes it.
    const FileTransferSP first(downloadOf(row));
    TransferOutcome broken(first);
    bool filled = false;
    connect(first.data(), &FileTransfer::fullPackgeTransferred, this, [&] {
        if (!filled)
            filled = small.fillLeaving(filler, MiB);
    });
    QVERIFY(_server.resetRequestCounts());
    first->execute();
    QVERIFY(broken.wait());
    QVERIFY(filled);
    QCOMPARE(broken.failed, 1);
    QCOMPARE(broken.error->message(), kNoSpace);
    QVERIFY(QFile::exists(staging));
    // What arrived whole is in the stored resume state.
    FileTransferTask stored = database.getTaskById(row.id);
    const QList<int> kept = blocksOf(stored.block_list);
    QVERIFY2(!kept.isEmpty() && kept.size() < blocks, qPrintable(stored.block_list));
    qint64 keptBytes = 0;
    QList<int> lacking;
    for (int block = 0; block < blocks; ++block) {
        if (kept.contains(block))
            keptBytes += qMin(B, size - block * B); // the last block is short
        else
            lacking << block;
    }
    QCOMPARE(stored.file_transferred, keptBytes);

    // Room again: the next attempt fetches only the blocks it lacks.
    QVERIFY(QFile::remove(filler));
    QVERIFY(_server.resetRequestCounts());
    const FileTransferSP next(downloadOf(stored));
    TransferOutcome outcome(next);
    next->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 1);
    QCOMPARE(TransferFiles::md5Of(staging), md5);
    // By the blocks asked for, not the number of requests: one the first attempt had out
    // when it failed may reach the server only now.
    QCOMPARE(blocksAskedFor(_server, kBlockRoute, B), lacking);
}

// The sync's own downloads: the failure is in the sync log with its reason and reaches the tray.
void TestDownloadSpace::syncDownloadThatCannotFitIsLogged()
{
    const QString name = QStringLiteral("synced.bin");
    _sync->local().create(name, QByteArray(int(3 * B + 5), 's'));
    const QString local = _sync->localPath(name);
    // Older than the settling time: not taken for a file still being written.
    QFile file(local);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    file.close();
    FSNode item(QStringLiteral("\\") + name, false);
    item.file_size = QFileInfo(local).size();
    item.file_checksum = QString::fromLatin1(gAppFileChecksum(local));
    item.last_modified = quint32(QFileInfo(local).lastModified().toSecsSinceEpoch());
    {
        FileSyncer uploader;
        QVERIFY(runSyncer(uploader, {{item.item_path, item}}, true));
    }
    UserDatabase database;
    std::unique_ptr<FSNode> snapshot;
    QVERIFY(database.getMetadataByrid(database.getRidByItemPath(item.item_path), snapshot) && snapshot);
    FSNode wanted = *snapshot;
    wanted.file_downloaded = false;
    QVERIFY(QFile::remove(local));
    QVERIFY(database.removeFileSyncLogByItemPath(item.item_path));

    TmpfsMount small(gAppUserCacheDir(), 2 * MiB);
    if (!small.isMounted())
        QSKIP(qPrintable(small.reason()));
    FileTransferTaskQueue queue(false);
    _sync->session().setTransferTaskQueue(&queue);
    QSignalSpy balloons(&queue, &FileTransferTaskQueue::showTrayToolTip);
    QVERIFY(_server.resetRequestCounts());
    {
        FileSyncer syncer;
        QVERIFY(runSyncer(syncer, {{wanted.item_path, wanted}}, false));
    }
    QList<FileSyncLog> rows;
    for (const FileSyncLog &row : database.findFileSyncLogList(SyncLogAll)) {
        if (row.item_path == item.item_path)
            rows.append(row);
    }
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().state, int(FileSyncLog::SyncFailed));
    QCOMPARE(rows.first().error_desc, kNoSpace);
    QCOMPARE(_server.requestCount(kBlockRoute), 0);
    QVERIFY(!QFile::exists(local));
    QTRY_COMPARE(balloons.size(), 1);
    QVERIFY(balloons.first().first().toString().contains(kNoSpace));
    _sync->session().setTransferTaskQueue(nullptr);
}

QTEST_GUILESS_MAIN(TestDownloadSpace)
#include "tst_downloadspace.moc"
