#include "AppPaths.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "FakeSessionServices.h"
#include "FileTransferDown.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "LogCapture.h"
#include "NetTestEnvironment.h"
#include "StagingFileWriter.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>

namespace {
const qint64 B = FileTransferDown::BlockSize;
const QString kUploadBlocks = QStringLiteral("/pda/101/fcommon/upload/*");
const QString kBlockGets = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download");

// A copy of the file as a staging file, with one byte changed in each block named.
bool stageCopy(const QString &source, const QString &stagingPath, const QList<int> &spoiltBlocks)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = from.readAll();
    for (int block : spoiltBlocks) {
        const int at = int(qMin(qint64(block) * FileTransferDown::BlockSize + 77, qint64(bytes.size()) - 1));
        bytes[at] = char(bytes.at(at) ^ 0x5a);
    }
    QFile::remove(stagingPath);
    QFile to(stagingPath);
    return to.open(QIODevice::WriteOnly) && to.write(bytes) == bytes.size();
}

// Holds one block in the writer's hands (its before-write hook) until the test lets it go:
// the block named, or whichever reaches the writer first (FirstToArrive; heldBlock says which).
struct HeldWrite
{
    static constexpr int FirstToArrive = -1;
    QSemaphore inWriter;
    QSemaphore goOn;
    std::atomic<int> heldBlock{-1};

    std::function<void(int block)> hook(int held, int mostWaitMs)
    {
        return [this, held, mostWaitMs](int block) {
            int none = -1;
            const bool holds = held == FirstToArrive ? heldBlock.compare_exchange_strong(none, block) : block == held;
            if (holds) {
                inWriter.release();
                goOn.tryAcquire(1, mostWaitMs);
            }
        };
    }
};
}

// Block uploads and downloads against the devserver on loopback: sizes around the block
// size, blocks answered out of order, pauses at random points, instant uploads, versions,
// the server's error codes, dropped connections and files changed under an upload.
class TestBlockTransfer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void upAndDownKeepTheBytes_data();
    void upAndDownKeepTheBytes();
    void blocksAnsweredOutOfOrder();
    void pauseAndResumeAtRandomPoints_data();
    void pauseAndResumeAtRandomPoints();
    void pauseWhileTheServerCompletes_data();
    void pauseWhileTheServerCompletes();
    void contentTheServerHoldsCompletesAtOnce();
    void sameNameBecomesNewVersion();
    void serverRefusals_data();
    void serverRefusals();
    void missingFileRestartsAsNewOne();
    void localFileThatCannotBeOpenedSaysWhy();
    void droppedConnectionMidBlock_data();
    void droppedConnectionMidBlock();
    void fileChangedDuringUploadIsRefused();
    void fileChangedWhilePausedStartsOver();
    void resumeStateIsWrittenInBatchesAndBeforeDone();
    void runEndedWhileABlockIsBeingWritten_data();
    void runEndedWhileABlockIsBeingWritten();
    void failedRequestKeepsTheBlocksBeingWritten();
    void smallFileSettlesWhenItsBlockArrives_data();
    void smallFileSettlesWhenItsBlockArrives();
    void blocksOfAnEarlierRunJoinTheChecksum_data();
    void blocksOfAnEarlierRunJoinTheChecksum();
    void resumedTaskWithEveryBlockIsVerified_data();
    void resumedTaskWithEveryBlockIsVerified();
    void blocksWrittenEarlyAreNotHeldInMemory_data();
    void blocksWrittenEarlyAreNotHeldInMemory();
    void hashRunsAheadOfSlowWrites_data();
    void hashRunsAheadOfSlowWrites();
    void largeFileKeepsEveryBlockAndItsEarlierOnes_data();
    void largeFileKeepsEveryBlockAndItsEarlierOnes();
    void stagingFileThatCannotBeOpenedFailsTheDownload();

private:
    FileTransferTaskDown *newDownload(const QString &rid, int version, qint64 size, const QString &staging);
    QString downloadMd5(const QString &rid, int version, qint64 size);
    QString localFile(const QString &name) const { return _work.filePath(name); }
    QString staging(const QString &name) const { return _sync.filePath(QStringLiteral(".vek/cache/") + name); }
    void fault(const QVariantMap &rule) { QVERIFY(_server.admin(QStringLiteral("fault"), rule).value("result") == 200); }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    FakeSessionServices _session;
    DevServerProcess _server;
    QTemporaryDir _sync;
    QTemporaryDir _work;
};

void TestBlockTransfer::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    gTestUseDemoAccount(user);
    user.setSyncDirPath(_sync.path());
    _session.setSyncDirPath(_sync.path());
    QVERIFY(QDir().mkpath(staging(QString())));
}

void TestBlockTransfer::init()
{
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestBlockTransfer::cleanup()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    if (_server.isRunning())
        _server.admin(QStringLiteral("fault/clear"));
}

void TestBlockTransfer::cleanupTestCase()
{
    _server.stop();
}

FileTransferTaskDown *TestBlockTransfer::newDownload(const QString &rid, int version, qint64 size,
                                                     const QString &stagingPath)
{
    auto *transfer = new FileTransferTaskDown(true);
    transfer->_rid = rid;
    transfer->_type = FileTransfer::OwnDisk;
    transfer->_version = version;
    transfer->_fileSize = size;
    transfer->_localPath = stagingPath;
    return transfer;
}

QString TestBlockTransfer::downloadMd5(const QString &rid, int version, qint64 size)
{
    const QString path = staging(QUuid::createUuid().toString());
    const FileTransferSP transfer(newDownload(rid, version, size, path));
    TransferOutcome outcome(transfer);
    transfer->execute();
    if (!outcome.wait() || outcome.done != 1) {
        qWarning() << "download of" << rid << "failed:" << (outcome.error ? outcome.error->message() : QString());
        return QString();
    }
    const QString md5 = TransferFiles::md5Of(path);
    QFile::remove(path);
    return md5;
}

void TestBlockTransfer::upAndDownKeepTheBytes_data()
{
    QTest::addColumn<qint64>("size");
    // Questions answered late: the one-second tick reports progress while the completing
    // question is out.
    QTest::addColumn<bool>("slowQuestions");
    QTest::newRow("empty") << qint64(0) << false;
    QTest::newRow("one byte") << qint64(1) << false;
    QTest::newRow("block-1") << B - 1 << false;
    QTest::newRow("block") << B << false;
    QTest::newRow("block+1") << B + 1 << false;
    QTest::newRow("several") << 3 * B + 12345 << false;
    QTest::newRow("several, slow questions") << 3 * B + 12346 << true;
}

void TestBlockTransfer::upAndDownKeepTheBytes()
{
    QFETCH(qint64, size);
    QFETCH(bool, slowQuestions);
    // A name with spaces, CJK characters and a "%" travels percent-encoded.
    const QString path = localFile(QStringLiteral("大小 %1 100%.bin").arg(size));
    const QString md5 = TransferFiles::write(path, size, quint32(size) + 7);

    if (slowQuestions)
        fault({{"path", QStringLiteral("/pda/101/fcommon/*")}, {"method", "GET"}, {"delay_ms", 1100}});
    const FileTransferSP up(TransferFiles::newOwnDiskUpload(path));
    TransferOutcome sent(up);
    QVERIFY(up->execute());
    QVERIFY(sent.wait());
    QCOMPARE(sent.done, 1);
    _server.admin(QStringLiteral("fault/clear"));
    QVERIFY(up->_rid != QLatin1String("-1"));
    QCOMPARE(up->_confirmedBytes, size);
    // The new server id is announced once: each announcement costs the sync a snapshot write.
    QCOMPARE(sent.remoteCreated, 1);
    // The bar waits below 100 % until the server has confirmed the whole file.
    if (size > 0)
        QVERIFY2(sent.progressBeforeDone < size, qPrintable(QString::number(sent.progressBeforeDone)));

    const QString stagingPath = staging(QStringLiteral("size-%1").arg(size));
    const FileTransferSP down(newDownload(up->_rid, up->_version, size, stagingPath));
    TransferOutcome received(down);
    QVERIFY(down->execute());
    QVERIFY(received.wait());
    QCOMPARE(received.done, 1);
    QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
    QCOMPARE(down->checksum(), md5);
    QCOMPARE(QFileInfo(stagingPath).size(), size);
}

void TestBlockTransfer::blocksAnsweredOutOfOrder()
{
    const qint64 size = 4 * B + 3;
    const QString path = localFile(QStringLiteral("order.bin"));
    const QString md5 = TransferFiles::write(path, size, 11);
    // The first block post and the first block get are held back: the later blocks are
    // answered first and must land at their own offsets.
    fault({{"path", kUploadBlocks}, {"method", "POST"}, {"delay_ms", 700}, {"times", 1}});
    const TransferFiles::Uploaded sent = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!sent.rid.isEmpty());
    fault({{"path", QStringLiteral("/pda/101/fcommon/%1/download").arg(sent.rid)}, {"delay_ms", 700}, {"times", 1}});
    QCOMPARE(downloadMd5(sent.rid, sent.version, size), md5);
}

void TestBlockTransfer::pauseAndResumeAtRandomPoints_data()
{
    QTest::addColumn<bool>("uploading");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestBlockTransfer::pauseAndResumeAtRandomPoints()
{
    QFETCH(bool, uploading);
    const qint64 size = 6 * B + 999;
    const QString path = localFile(QStringLiteral("pause-%1.bin").arg(uploading));
    const QString md5 = TransferFiles::write(path, size, uploading ? 21 : 22);
    TransferFiles::Uploaded stored;
    if (!uploading) {
        stored = TransferFiles::uploadToOwnDisk(path);
        QVERIFY(!stored.rid.isEmpty());
    }
    // Every request takes a while, so a pause lands in the middle of one: the first
    // question, a block, or the closing question once every byte is in.
    fault({{"path", QStringLiteral("/pda/101/fcommon/*")}, {"delay_ms", 150}});

    const QString stagingPath = staging(QStringLiteral("pause"));
    QFile::remove(stagingPath);
    const FileTransferSP transfer(uploading ? static_cast<FileTransfer *>(TransferFiles::newOwnDiskUpload(path))
                                            : newDownload(stored.rid, stored.version, size, stagingPath));
    TransferOutcome outcome(transfer);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    qInfo() << "pause points from seed" << seed;
    QVERIFY(transfer->execute());
    for (int pause = 0; pause < 4 && !outcome.ended(); ++pause) {
        // The pause point: at once, after a random share of the rest, or (one time in three)
        // after the last byte, when only the closing question is out.
        const qint64 confirmed = transfer->_confirmedBytes;
        const qint64 threshold =
            random.bounded(3) == 0 ? size : confirmed + qint64(random.bounded(int(size - confirmed) + 1));
        QTRY_VERIFY_WITH_TIMEOUT(transfer->_confirmedBytes >= threshold || outcome.ended(), 60000);
        if (outcome.ended() || transfer->isTerminated())
            break;
        QVERIFY(transfer->stop());
        QVERIFY(transfer->isPaused());
        QVERIFY(transfer->execute());
    }
    QVERIFY(outcome.wait());
    QVERIFY2(outcome.failed == 0, outcome.error ? qPrintable((QString::number(outcome.error->code()) + QLatin1Char(' ') + outcome.error->message())) : "failed");
    QCOMPARE(outcome.done, 1);
    _server.admin(QStringLiteral("fault/clear"));
    if (uploading)
        QCOMPARE(downloadMd5(transfer->_rid, transfer->_version, size), md5);
    else
        QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
}

void TestBlockTransfer::pauseWhileTheServerCompletes_data()
{
    QTest::addColumn<bool>("newVersion");
    QTest::addColumn<bool>("serverCompletes");
    QTest::newRow("new file, completed by the server") << false << true;
    QTest::newRow("new version, completed by the server") << true << true;
    QTest::newRow("new file, the closing question never handled") << false << false;
}

void TestBlockTransfer::pauseWhileTheServerCompletes()
{
    QFETCH(bool, newVersion);
    QFETCH(bool, serverCompletes);
    const qint64 size = B + 3;
    const QString path = localFile(QStringLiteral("closing-%1-%2.bin").arg(newVersion).arg(serverCompletes));
    QString rid;
    int version = 1;
    if (newVersion) {
        TransferFiles::write(path, size, 101);
        const TransferFiles::Uploaded first = TransferFiles::uploadToOwnDisk(path);
        QVERIFY(!first.rid.isEmpty());
        rid = first.rid;
        version = first.version + 1;
    }
    const QString md5 = TransferFiles::write(path, size, newVersion ? 102 : (serverCompletes ? 103 : 104));
    // The first block is held back long enough to put the fault on the closing question.
    fault({{"path", kUploadBlocks}, {"method", "POST"}, {"delay_ms", 400}, {"times", 1}});
    FileTransferTaskUp *up = TransferFiles::newOwnDiskUpload(path, rid, version);
    const FileTransferSP transfer(up);
    TransferOutcome outcome(transfer);
    QVERIFY(transfer->execute());
    QTRY_VERIFY_WITH_TIMEOUT(!up->_blocks.isEmpty() || outcome.ended(), 30000);
    QVERIFY(!outcome.ended());
    rid = up->_rid;

    // The closing question reaches the server, which completes the file (or, forced, never
    // handles it) only after the client has paused and dropped the answer.
    const QString question = QStringLiteral("/pda/101/fcommon/%1/get_super_file_blocks").arg(rid);
    QVariantMap held{{"path", question}, {"method", "GET"}, {"delay_ms", 1500}, {"times", 1}};
    if (!serverCompletes)
        held.insert(QStringLiteral("result"), 5000);
    QVERIFY(_server.resetRequestCounts());
    fault(held);
    QTRY_COMPARE(_server.requestCount(QStringLiteral("GET /pda/{uid}/fcommon/{rid}/get_super_file_blocks")), 1);
    QCOMPARE(up->_phase, int(FileTransferUp::PhaseComplete));
    QVERIFY(transfer->stop());
    if (serverCompletes) {
        const QString info = QStringLiteral("/pda/101/fcommon/%1/get_download_info?type=1&is_finished=0&file_version=%2")
                                 .arg(rid)
                                 .arg(version);
        QTRY_COMPARE(_server.signedJson("GET", info, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                                         QString::fromLatin1(DemoAccounts::Password))
                         .value(QStringLiteral("file_md5"))
                         .toString(),
                     md5);
    }

    QVERIFY(transfer->execute());
    QVERIFY(outcome.wait());
    QVERIFY2(outcome.failed == 0, outcome.error ? qPrintable(outcome.error->message()) : "failed");
    QCOMPARE(outcome.done, 1);
    QCOMPARE(up->_rid, rid);
    QCOMPARE(up->_version, version);
    QCOMPARE(up->_confirmedBytes, size);
    QCOMPARE(downloadMd5(rid, version, size), md5);
}

void TestBlockTransfer::contentTheServerHoldsCompletesAtOnce()
{
    const qint64 size = 2 * B + 5;
    const QString first = localFile(QStringLiteral("held-a.bin"));
    const QString md5 = TransferFiles::write(first, size, 31);
    QVERIFY(!TransferFiles::uploadToOwnDisk(first).rid.isEmpty());
    const QString second = localFile(QStringLiteral("held-b.bin"));
    QFile::copy(first, second);
    // Any block post now would fail: none may be made.
    fault({{"path", kUploadBlocks}, {"result", 5000}});
    const FileTransferSP transfer(TransferFiles::newOwnDiskUpload(second));
    auto *up = static_cast<FileTransferUp *>(transfer.data());
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 1);
    QVERIFY(up->_blocks.isEmpty());
    QCOMPARE(up->_confirmedBytes, size);
    _server.admin(QStringLiteral("fault/clear"));
    QCOMPARE(downloadMd5(up->_rid, up->_version, size), md5);
}

void TestBlockTransfer::sameNameBecomesNewVersion()
{
    const QString path = localFile(QStringLiteral("plan.txt"));
    const QString firstMd5 = TransferFiles::write(path, B + 10, 41);
    const TransferFiles::Uploaded first = TransferFiles::uploadToOwnDisk(path);
    QCOMPARE(first.version, 1);
    const QString secondMd5 = TransferFiles::write(path, 100, 42);
    const TransferFiles::Uploaded second = TransferFiles::uploadToOwnDisk(path);
    QCOMPARE(second.rid, first.rid);
    QCOMPARE(second.version, 2);
    const QString thirdMd5 = TransferFiles::write(path, 3 * B, 43);
    const TransferFiles::Uploaded third = TransferFiles::uploadToOwnDisk(path, first.rid, 3);
    QCOMPARE(third.rid, first.rid);
    QCOMPARE(third.version, 3);
    // Earlier versions stay readable.
    QCOMPARE(downloadMd5(first.rid, 1, B + 10), firstMd5);
    QCOMPARE(downloadMd5(first.rid, 2, 100), secondMd5);
    QCOMPARE(downloadMd5(first.rid, 3, 3 * B), thirdMd5);
}

void TestBlockTransfer::serverRefusals_data()
{
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<QString>("rid");
    QTest::addColumn<QString>("folderId");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("forced");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("version");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("detail");
    const QVariantMap none;
    QTest::newRow("402 no such file") << false << "999999" << "" << 3 << none << 402 << 0 << qint64(0) << "";
    QTest::newRow("601 no such folder") << true << "" << "999999" << 3 << none << 601 << 0 << qint64(0) << "";
    QTest::newRow("501 sync upload of an old version")
        << true << "existing" << "" << 1 << none << 501 << 1 << qint64(B + 1) << "existing";
    const QVariantMap forced508{{"path", "/pda/101/fcommon/-1/get_super_file_blocks"},
                                {"result", 508},
                                {"fields", QVariantMap{{"file_id", "4242"}, {"version", 7}, {"size", 123456}}},
                                {"times", 1}};
    QTest::newRow("508 forced with its fields") << true << "" << "" << 3 << forced508 << 508 << 7 << qint64(123456)
                                                << "4242";
    QVariantMap forced402 = forced508;
    forced402["path"] = "/pda/101/fcommon/existing/get_download_info";
    forced402["result"] = 402;
    forced402["fields"] = QVariantMap();
    QTest::newRow("402 forced") << false << "existing" << "" << 3 << forced402 << 402 << 0 << qint64(0) << "";
    QVariantMap forced601 = forced402;
    forced601["path"] = kUploadBlocks;
    forced601["result"] = 601;
    QTest::newRow("601 forced on a block") << true << "" << "" << 3 << forced601 << 601 << 0 << qint64(0) << "";
}

void TestBlockTransfer::serverRefusals()
{
    QFETCH(bool, uploading);
    QFETCH(QString, rid);
    QFETCH(QString, folderId);
    QFETCH(int, type);
    QFETCH(QVariantMap, forced);
    QFETCH(int, code);
    QFETCH(int, version);
    QFETCH(qint64, size);
    QFETCH(QString, detail);
    const QString path = localFile(QStringLiteral("refused-%1.bin").arg(code));
    TransferFiles::write(path, B + 1, 51);
    const QString existing = TransferFiles::uploadToOwnDisk(path).rid;
    QVERIFY(!existing.isEmpty());
    rid.replace(QLatin1String("existing"), existing);
    detail.replace(QLatin1String("existing"), existing);
    if (!forced.isEmpty()) {
        forced["path"] = forced["path"].toString().replace(QLatin1String("existing"), existing);
        fault(forced);
    }
    TransferFiles::write(path, B + 1, 52);
    // Older than the settling time: a sync upload does not take a file still being written.
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadWrite));
    QVERIFY(written.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    written.close();
    FileTransfer *raw = nullptr;
    if (uploading) {
        FileTransferTaskUp *up = TransferFiles::newOwnDiskUpload(path, rid, 1);
        up->_type = type;
        up->_folderId = folderId;
        raw = up;
    } else {
        raw = newDownload(rid, 1, B + 1, staging(QStringLiteral("refused")));
    }
    const FileTransferSP transfer(raw);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.error->code(), code);
    QVERIFY(!outcome.error->message().isEmpty());
    QCOMPARE(transfer->_state, int(FileTransfer::Failed));
    if (version) {
        QCOMPARE(outcome.error->version(), version);
        QCOMPARE(outcome.error->size(), size);
        QCOMPARE(outcome.error->detail(), detail);
    }
}

void TestBlockTransfer::missingFileRestartsAsNewOne()
{
    const qint64 size = B + 77;
    const QString path = localFile(QStringLiteral("vanished.bin"));
    const QString md5 = TransferFiles::write(path, size, 61);
    // The server answers 509 for a file it no longer has: the upload starts over as a new
    // file, without a failure, both for the question and for a block.
    const FileTransferSP transfer(TransferFiles::newOwnDiskUpload(path, QStringLiteral("999999"), 4));
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.failed, 0);
    QCOMPARE(outcome.done, 1);
    QVERIFY(transfer->_rid != QLatin1String("999999"));
    QCOMPARE(transfer->_version, 1);

    TransferFiles::write(path, size, 62);
    fault({{"path", kUploadBlocks}, {"result", 509}, {"times", 1}});
    const FileTransferSP again(TransferFiles::newOwnDiskUpload(path));
    TransferOutcome second(again);
    again->execute();
    QVERIFY(second.wait());
    QCOMPARE(second.done, 1);
    QCOMPARE(downloadMd5(again->_rid, again->_version, size), TransferFiles::md5Of(path));
    Q_UNUSED(md5)
}

// A link whose file is gone passes the type check (a link is sent as what it leads to) and
// fails at the open: the row names the cause in Chinese, not the system's English.
void TestBlockTransfer::localFileThatCannotBeOpenedSaysWhy()
{
    const QString path = localFile(QStringLiteral("dangling.bin"));
    QVERIFY(QFile::link(localFile(QStringLiteral("gone.bin")), path));
    const FileTransferSP transfer(TransferFiles::newOwnDiskUpload(path));
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.error->message(), QStringLiteral("本地文件已不存在"));
}

void TestBlockTransfer::droppedConnectionMidBlock_data()
{
    QTest::addColumn<bool>("uploading");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestBlockTransfer::droppedConnectionMidBlock()
{
    QFETCH(bool, uploading);
    const qint64 size = 3 * B + 1;
    const QString path = localFile(QStringLiteral("dropped-%1.bin").arg(uploading));
    const QString md5 = TransferFiles::write(path, size, uploading ? 71 : 72);
    const QString stagingPath = staging(QStringLiteral("dropped"));
    QFile::remove(stagingPath);
    TransferFiles::Uploaded stored;
    if (!uploading)
        stored = TransferFiles::uploadToOwnDisk(path);
    fault({{"path", uploading ? kUploadBlocks : QStringLiteral("/pda/101/fcommon/%1/download").arg(stored.rid)},
           {"drop", true},
           {"times", 1}});
    auto make = [&]() -> FileTransfer * {
        return uploading ? static_cast<FileTransfer *>(TransferFiles::newOwnDiskUpload(path))
                         : newDownload(stored.rid, stored.version, size, stagingPath);
    };
    const FileTransferSP first(make());
    TransferOutcome broken(first);
    first->execute();
    QVERIFY(broken.wait());
    QCOMPARE(broken.failed, 1);
    QCOMPARE(broken.done, 0);

    // The next attempt (as the queue makes it from the stored row) finishes the file.
    FileTransfer *next = make();
    next->_rid = first->_rid;
    next->_confirmedBytes = first->_confirmedBytes;
    next->_checksum = first->_checksum;
    next->_checksumTime = first->_checksumTime;
    next->setBlockList(first->blockList().join(QLatin1Char(',')));
    const FileTransferSP second(next);
    TransferOutcome outcome(second);
    second->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 1);
    if (uploading)
        QCOMPARE(downloadMd5(second->_rid, second->_version, size), md5);
    else
        QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
}

// Promise: a server copy that mixes two versions — the server checks the whole file's MD5 and
// refuses bytes read from two versions.
void TestBlockTransfer::fileChangedDuringUploadIsRefused()
{
    // Long enough that blocks are still to be read when the file changes.
    const qint64 size = 8 * B;
    const QString path = localFile(QStringLiteral("changing.bin"));
    TransferFiles::write(path, size, 81);
    fault({{"path", kUploadBlocks}, {"delay_ms", 200}});
    const FileTransferSP transfer(TransferFiles::newOwnDiskUpload(path));
    TransferOutcome outcome(transfer);
    transfer->execute();
    QTRY_VERIFY_WITH_TIMEOUT(transfer->_confirmedBytes > 0 || outcome.ended(), 30000);
    TransferFiles::write(path, size, 82); // same size, other bytes
    QVERIFY(outcome.wait());
    // The upload stops at the next block it reads; behind it, the server checks the whole
    // file's MD5 and refuses bytes of two versions.
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.done, 0);
    QVERIFY(!outcome.error->message().isEmpty());
    _server.admin(QStringLiteral("fault/clear"));
    const TransferFiles::Uploaded again = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!again.rid.isEmpty());
    QCOMPARE(downloadMd5(again.rid, again.version, size), TransferFiles::md5Of(path));
}

// Promise: a server copy that mixes two versions — a file changed between pause and resume
// starts over.
void TestBlockTransfer::fileChangedWhilePausedStartsOver()
{
    const qint64 size = 3 * B + 4;
    const QString path = localFile(QStringLiteral("paused-change.bin"));
    TransferFiles::write(path, size, 91);
    fault({{"path", kUploadBlocks}, {"delay_ms", 200}});
    FileTransferTaskUp *up = TransferFiles::newOwnDiskUpload(path);
    up->_type = FileTransfer::NewVersion; // not only the own-disk target re-checks
    const FileTransferSP transfer(up);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QTRY_VERIFY_WITH_TIMEOUT(transfer->_confirmedBytes > 0, 30000);
    QVERIFY(transfer->stop());
    const QString md5 = TransferFiles::write(path, size, 92);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    _server.admin(QStringLiteral("fault/clear"));
    QVERIFY(transfer->execute());
    QCOMPARE(transfer->checksum(), md5);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 1);
    QCOMPARE(downloadMd5(transfer->_rid, transfer->_version, size), md5);
}

namespace {

// Counts the writes of a download task's block list in the user's database while it lives.
class BlockListWrites
{
public:
    BlockListWrites()
        : _connection(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("block-list-writes")))
    {
        _connection.setDatabaseName(gAppUserDatabasePath());
        _connection.open();
        run("CREATE TABLE block_list_writes (n INTEGER)");
        run("CREATE TRIGGER count_block_list_writes AFTER UPDATE OF block_list ON file_transfer_task "
            "BEGIN INSERT INTO block_list_writes VALUES (1); END");
    }
    ~BlockListWrites()
    {
        run("DROP TRIGGER count_block_list_writes");
        run("DROP TABLE block_list_writes");
        _connection.close();
        _connection = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("block-list-writes"));
    }
    int count()
    {
        QSqlQuery query(_connection);
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM block_list_writes")) && query.next()
            ? query.value(0).toInt()
            : -1;
    }

private:
    void run(const char *sql)
    {
        QSqlQuery query(_connection);
        if (!query.exec(QString::fromLatin1(sql)))
            qWarning() << sql << "failed";
    }

    QSqlDatabase _connection;
};

// The blocks of a stored "block_list" whose bytes in the staging file differ from the source
// file's; "unreadable" when either file cannot be opened.
QStringList blocksUnlikeTheSource(const QString &sourcePath, const QString &stagingPath, const QString &blockList)
{
    const QStringList blocks = blockList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QFile source(sourcePath);
    QFile part(stagingPath);
    if (!source.open(QIODevice::ReadOnly) || !part.open(QIODevice::ReadOnly))
        return {QStringLiteral("unreadable")};
    QStringList unlike;
    for (const QString &block : blocks) {
        const qint64 at = block.toInt() * B;
        if (!source.seek(at) || !part.seek(at) || part.read(B) != source.read(B))
            unlike.append(block);
    }
    return unlike;
}

} // namespace

// The resume state (the received blocks in the stored "block_list" form) is written in
// batches, not once for every block, which cost more the larger the file; and it lists
// every block before the download counts as done.
// Promise: a crash in the middle — what the download resumes from is stored before the
// step it describes is taken as done.
void TestBlockTransfer::resumeStateIsWrittenInBatchesAndBeforeDone()
{
    const int blocks = 25;
    const qint64 size = (blocks - 1) * B + 5;
    const QString path = localFile(QStringLiteral("batched.bin"));
    const QString md5 = TransferFiles::write(path, size, 93);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!stored.rid.isEmpty());

    UserDatabase database;
    FileTransferTask row = TransferFiles::ownDiskDownloadRow(stored, size,
                                                             localFile(QStringLiteral("batched-arrived.bin")));
    QVERIFY(database.insertTransferTask(row));
    FileTransferTaskDown *down = TransferFiles::newRowDownload(row, staging(row.id));
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    FileTransferTask atDone;
    connect(down, &FileTransfer::fileDidTransferred, this, [&] { atDone = database.getTaskById(row.id); });

    BlockListWrites writes;
    QElapsedTimer clock;
    clock.start();
    transfer->execute();
    QVERIFY(outcome.wait());
    const qint64 seconds = clock.elapsed() / 1000;
    QCOMPARE(outcome.done, 1);
    QCOMPARE(TransferFiles::md5Of(staging(row.id)), md5);
    QSet<int> listed;
    for (const QString &block : atDone.block_list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        listed.insert(block.toInt());
    QCOMPARE(listed.size(), blocks);
    QCOMPARE(atDone.file_transferred, size);
    // A write once a second, or for every 16 blocks, and the last one.
    const int written = writes.count();
    QVERIFY2(written >= 1 && written <= blocks / 16 + seconds + 2,
             qPrintable(QStringLiteral("%1 writes in %2 s").arg(written).arg(seconds)));
    QFile::remove(staging(row.id));
}

void TestBlockTransfer::runEndedWhileABlockIsBeingWritten_data()
{
    QTest::addColumn<bool>("cancelling");
    QTest::newRow("paused") << false;
    QTest::newRow("cancelled") << true;
}

// Blocks are written on a worker thread: a block counts only once it is in the staging
// file, and a run that ends (pause or cancel) while one is being written neither records it
// later nor leaves a resume state that names bytes the file does not hold.
// Promise: a crash in the middle — what the download resumes from is stored before the
// step it describes is taken as done.
void TestBlockTransfer::runEndedWhileABlockIsBeingWritten()
{
    QFETCH(bool, cancelling);
    const int blocks = 4;
    const qint64 size = (blocks - 1) * B + 77;
    const QString path = localFile(QStringLiteral("held-%1.bin").arg(cancelling));
    const QString md5 = TransferFiles::write(path, size, cancelling ? 31 : 32);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!stored.rid.isEmpty());

    UserDatabase database;
    FileTransferTask row = TransferFiles::ownDiskDownloadRow(stored, size,
                                                             localFile(QStringLiteral("held-arrived.bin")));
    QVERIFY(database.insertTransferTask(row));
    const QString stagingPath = staging(row.id);

    // Block 1 waits in the writer's hands until the test lets it go.
    const int held = 1;
    HeldWrite write;
    FileTransferTaskDown *down = TransferFiles::newRowDownload(row, stagingPath);
    down->_beforeBlockWrite = write.hook(held, 60000);
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QTRY_VERIFY_WITH_TIMEOUT(write.inWriter.available() == 1 || outcome.ended(), 60000);
    QVERIFY(!outcome.ended());
    const auto numbers = [](const QStringList &list) {
        QSet<int> set;
        for (const QString &entry : list)
            set.insert(entry.toInt());
        return set;
    };
    QVERIFY(!numbers(transfer->blockList()).contains(held));
    QVERIFY(!numbers(database.getTaskById(row.id).block_list.split(QLatin1Char(','))).contains(held));

    // The run ends while the block is being written.
    write.goOn.release();
    if (cancelling)
        QVERIFY(transfer->cancel());
    else
        QVERIFY(transfer->stop());
    // A result the writer sent before it stopped arrives now, and changes nothing.
    const QStringList atEnd = transfer->blockList();
    const qint64 confirmedAtEnd = transfer->_confirmedBytes;
    QCoreApplication::processEvents();
    QCOMPARE(transfer->blockList(), atEnd);
    QCOMPARE(transfer->_confirmedBytes, confirmedAtEnd);
    // Counted block by block: the last one is short, and may be in before the held one.
    const auto bytesOf = [size](const QSet<int> &set) {
        qint64 bytes = 0;
        for (int block : set)
            bytes += qMin(B, size - block * B);
        return bytes;
    };
    QCOMPARE(confirmedAtEnd, bytesOf(numbers(atEnd)));

    // Every block the stored resume state names holds the file's bytes.
    const FileTransferTask resumeFrom = database.getTaskById(row.id);
    QCOMPARE(blocksUnlikeTheSource(path, stagingPath, resumeFrom.block_list), QStringList());
    const QSet<int> listed = numbers(resumeFrom.block_list.split(QLatin1Char(','), Qt::SkipEmptyParts));
    QCOMPARE(resumeFrom.file_transferred, bytesOf(listed));

    // The next run starts from what is stored and ends with the file.
    FileTransferTaskDown *again = newDownload(stored.rid, stored.version, size, stagingPath);
    again->_taskId = row.id;
    FileTransferTask record = resumeFrom;
    again->_record = &record;
    again->setBlockList(resumeFrom.block_list);
    again->_confirmedBytes = resumeFrom.file_transferred;
    const FileTransferSP next(again);
    TransferOutcome resumed(next);
    next->execute();
    QVERIFY(resumed.wait());
    QCOMPARE(resumed.done, 1);
    QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
    QFile::remove(stagingPath);
}

void TestBlockTransfer::smallFileSettlesWhenItsBlockArrives_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("settlesBeforeWritten");
    QTest::newRow("one small block") << qint64(5000) << true;
    QTest::newRow("one block over 256 KiB") << qint64(300 * 1024) << false;
    QTest::newRow("two blocks") << B + 5 << false;
}

// A small file of one block moves nothing more over the network once its block is here: it
// gives its slot back (bytesSettled) while the block is still being written. Larger files
// give it back only once verified. Either way the file arrives whole.
void TestBlockTransfer::smallFileSettlesWhenItsBlockArrives()
{
    QFETCH(qint64, size);
    QFETCH(bool, settlesBeforeWritten);
    const QString name = QStringLiteral("settles-%1").arg(size);
    const QString path = localFile(name + QStringLiteral(".bin"));
    const QString md5 = TransferFiles::write(path, size, 35);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!stored.rid.isEmpty());
    UserDatabase database;
    FileTransferTask row = TransferFiles::ownDiskDownloadRow(stored, size, localFile(name + QStringLiteral("-arrived")));
    QVERIFY(database.insertTransferTask(row));
    const QString stagingPath = staging(row.id);

    // Block 0 waits in the writer's hands until the test lets it go.
    HeldWrite write;
    FileTransferTaskDown *down = TransferFiles::newRowDownload(row, stagingPath);
    down->_beforeBlockWrite = write.hook(0, 60000);
    const FileTransferSP transfer(down);
    QSignalSpy settled(down, &FileTransfer::bytesSettled);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QTRY_VERIFY_WITH_TIMEOUT(write.inWriter.available() == 1 || outcome.ended(), 60000);
    QVERIFY(!outcome.ended());
    QCoreApplication::processEvents();
    QCOMPARE(settled.count(), settlesBeforeWritten ? 1 : 0);
    write.goOn.release();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 1);
    QVERIFY(!settled.isEmpty());
    QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
    QFile::remove(stagingPath);
}

// A block request that fails while earlier blocks are still being written: those blocks
// arrived whole and are kept, so the next attempt does not fetch them again.
// Promise: a crash in the middle — what the download resumes from is stored before the
// failure is told.
void TestBlockTransfer::failedRequestKeepsTheBlocksBeingWritten()
{
    const int blocks = 4;
    const qint64 size = (blocks - 1) * B + 5;
    const QString path = localFile(QStringLiteral("failing.bin"));
    TransferFiles::write(path, size, 33);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!stored.rid.isEmpty());
    UserDatabase database;
    FileTransferTask row = TransferFiles::ownDiskDownloadRow(stored, size,
                                                             localFile(QStringLiteral("failing-arrived.bin")));
    QVERIFY(database.insertTransferTask(row));
    const QString stagingPath = staging(row.id);

    // The first two block requests to reach the server pass (blocks 0 and 1, asked together);
    // every later one loses its connection. A third block is asked for only once one of the
    // first two arrived, and that block, whichever the network delivers first, waits in the
    // writer's hands until the failure is in.
    const QString downloads = QStringLiteral("/pda/101/fcommon/%1/download").arg(stored.rid);
    fault({{"path", downloads}, {"drop", true}});
    fault({{"path", downloads}, {"delay_ms", 1}, {"times", 2}});
    HeldWrite write;
    FileTransferTaskDown *down = TransferFiles::newRowDownload(row, stagingPath);
    down->_beforeBlockWrite = write.hook(HeldWrite::FirstToArrive, 60000);
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    LogCapture log;
    transfer->execute();
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesOf(QStringLiteral("HTTPRequestLoader::finished"),
                                          QStringLiteral("QNetworkReply Error Code")).isEmpty(),
                             60000);
    // The block is handed to a writer thread as it arrives; on a loaded machine that thread may
    // start after the failure is logged.
    QTRY_COMPARE_WITH_TIMEOUT(write.inWriter.available(), 1, 60000);
    // The failure waits for the block being written.
    QCoreApplication::processEvents();
    QVERIFY(!outcome.ended());
    write.goOn.release();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.failed, 1);

    const FileTransferTask resumeFrom = database.getTaskById(row.id);
    const QStringList listed = resumeFrom.block_list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QVERIFY2(listed.contains(QString::number(write.heldBlock)), qPrintable(resumeFrom.block_list));
    QCOMPARE(resumeFrom.file_transferred, qint64(listed.size()) * B);
    QCOMPARE(blocksUnlikeTheSource(path, stagingPath, resumeFrom.block_list), QStringList());
}

void TestBlockTransfer::blocksOfAnEarlierRunJoinTheChecksum_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<bool>("intact");
    QTest::newRow("a run of blocks after the first") << QStringLiteral("1,2") << true;
    QTest::newRow("every other block") << QStringLiteral("1,3,5") << true;
    QTest::newRow("the last block only") << QStringLiteral("5") << true;
    QTest::newRow("a block whose bytes were spoilt") << QStringLiteral("2,3") << false;
}

// A download resumed without its first block takes the file's MD5 as the blocks line up:
// the new blocks from memory, the blocks an earlier run wrote read back from the staging
// file. The server's MD5 decides: spoilt bytes on disk never pass; the file is fetched again
// and ends with the server's bytes.
void TestBlockTransfer::blocksOfAnEarlierRunJoinTheChecksum()
{
    QFETCH(QString, earlier);
    QFETCH(bool, intact);
    const qint64 size = 5 * B + 1234;
    const QString path = localFile(QStringLiteral("earlier.bin"));
    const QString md5 = TransferFiles::write(path, size, 41);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!stored.rid.isEmpty());

    // The staging file as the earlier run left it: its blocks in place, the rest a hole.
    const QString stagingPath = staging(QStringLiteral("earlier"));
    QFile::remove(stagingPath);
    QFile source(path);
    QFile part(stagingPath);
    QVERIFY(source.open(QIODevice::ReadOnly) && part.open(QIODevice::WriteOnly));
    qint64 confirmed = 0;
    for (const QString &entry : earlier.split(QLatin1Char(','))) {
        const qint64 from = entry.toInt() * B;
        QVERIFY(source.seek(from) && part.seek(from));
        QByteArray bytes = source.read(B);
        if (!intact)
            bytes[int(bytes.size() / 2)] = char(bytes.at(bytes.size() / 2) ^ 0x5a);
        QCOMPARE(part.write(bytes), qint64(bytes.size()));
        confirmed += bytes.size();
    }
    part.close();

    FileTransferTaskDown *down = newDownload(stored.rid, stored.version, size, stagingPath);
    down->setBlockList(earlier);
    down->_confirmedBytes = confirmed;
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    QVERIFY(_server.resetRequestCounts());
    transfer->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 1);
    QCOMPARE(transfer->checksum(), md5);
    QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
    const int blocks = 6;
    const int missing = blocks - int(earlier.split(QLatin1Char(',')).size());
    QCOMPARE(_server.requestCount(kBlockGets), intact ? missing : missing + blocks);
    QFile::remove(stagingPath);
}

void TestBlockTransfer::resumedTaskWithEveryBlockIsVerified_data()
{
    QTest::addColumn<QList<int>>("spoilt");
    QTest::addColumn<bool>("md5Stored"); // the row keeps the server's MD5 from its first run
    QTest::newRow("intact, a row without the MD5") << QList<int>{} << false;
    QTest::newRow("intact, the MD5 stored") << QList<int>{} << true;
    QTest::newRow("a middle block spoilt, a row without the MD5") << QList<int>{1} << false;
    QTest::newRow("the first and last blocks spoilt, the MD5 stored") << QList<int>{0, 2} << true;
}

// A queue task resumed with every block recorded asks the server what its version hashes to
// before it counts as done: spoilt bytes in the staging file fail the check, the file is
// fetched again and ends with the server's MD5, which the task's row keeps.
void TestBlockTransfer::resumedTaskWithEveryBlockIsVerified()
{
    QFETCH(QList<int>, spoilt);
    QFETCH(bool, md5Stored);
    const qint64 size = 2 * B + 999;
    const QString path = localFile(QStringLiteral("recorded.bin"));
    const QString md5 = TransferFiles::write(path, size, 47);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!stored.rid.isEmpty());

    UserDatabase database;
    FileTransferTask row =
        TransferFiles::ownDiskDownloadRow(stored, size, localFile(QStringLiteral("recorded-arrived.bin")));
    row.state = FileTransferTask::Failed;
    row.block_list = QStringLiteral("0,1,2");
    row.file_transferred = size;
    if (md5Stored)
        row.file_md5 = md5;
    QVERIFY(database.insertTransferTask(row));
    QVERIFY(database.updateTransferTask(row));
    const QString stagingPath = staging(row.id);
    QVERIFY(stageCopy(path, stagingPath, spoilt));

    FileTransferTaskDown *down = TransferFiles::newRowDownload(row, stagingPath);
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    QVERIFY(_server.resetRequestCounts());
    transfer->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.done, 1);
    QCOMPARE(transfer->checksum(), md5);
    QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
    QCOMPARE(_server.requestCount(kBlockGets), spoilt.isEmpty() ? 0 : 3);
    QCOMPARE(database.getTaskById(row.id).file_md5, md5);
    QFile::remove(stagingPath);
}

void TestBlockTransfer::blocksWrittenEarlyAreNotHeldInMemory_data()
{
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("the first block last") << QList<int>{1, 2, 3, 4, 0};
    QTest::newRow("backwards") << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("the first block between") << QList<int>{2, 0, 4, 1, 3};
}

// A first block that is slow to come must not make the writer hold every later block in
// memory until it does: a block is let go once it is on disk, and the MD5 taken as the
// blocks line up reads the early ones back.
void TestBlockTransfer::blocksWrittenEarlyAreNotHeldInMemory()
{
    QFETCH(QList<int>, order);
    const qint64 block = 4096;
    const qint64 size = 4 * block + 100;
    QByteArray whole(int(size), Qt::Uninitialized);
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = char(QRandomGenerator::global()->bounded(256));
    QList<QByteArray> blocks;
    for (qint64 from = 0; from < size; from += block)
        blocks.append(whole.mid(int(from), int(block)));

    const QString path = localFile(QStringLiteral("early-blocks.bin"));
    QFile::remove(path);
    QObject receiver;
    QList<StagingFileWriter::Result> results;
    StagingFileWriter writer(path, size, block, QBitArray(), true, &receiver,
                             [&](const StagingFileWriter::Result &result) { results.append(result); });
    writer.open();
    QVERIFY(writer.hashesLeadingBytes());
    const auto written = [&](int n) {
        for (const StagingFileWriter::Result &result : qAsConst(results))
            if (result.block == n && result.outcome == StagingFileWriter::Result::Written)
                return true;
        return false;
    };
    for (const int n : order) {
        writer.write(n, n * block, blocks.at(n));
        QTRY_VERIFY_WITH_TIMEOUT(written(n), 30000);
        if (n == 0)
            break;
        // Only the test's own copy is left once the block is on disk.
        QTRY_VERIFY_WITH_TIMEOUT(blocks[n].isDetached(), 30000);
    }
    for (const int n : order.mid(order.indexOf(0) + 1))
        writer.write(n, n * block, blocks.at(n));
    const auto hashed = [&] {
        for (const StagingFileWriter::Result &result : qAsConst(results))
            if (result.outcome == StagingFileWriter::Result::Hashed)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(results.size() == order.size() + 1 && hashed(), 30000);
    for (const StagingFileWriter::Result &result : qAsConst(results)) {
        if (result.outcome == StagingFileWriter::Result::Hashed)
            QCOMPARE(result.fileMd5, QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex()));
        else
            QCOMPARE(result.outcome, StagingFileWriter::Result::Written);
    }
    QFile onDisk(path);
    QVERIFY(onDisk.open(QIODevice::ReadOnly));
    QCOMPARE(onDisk.readAll(), whole);
}

void TestBlockTransfer::largeFileKeepsEveryBlockAndItsEarlierOnes_data()
{
    QTest::addColumn<QList<int>>("earlier");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("in order") << QList<int>{} << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    QTest::newRow("backwards") << QList<int>{} << QList<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    QTest::newRow("resumed after the first blocks") << QList<int>{0, 1, 2} << QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11};
    QTest::newRow("resumed around blocks on disk") << QList<int>{3, 4, 10} << QList<int>{0, 1, 2, 5, 6, 7, 8, 9, 11};
}

// A file of many blocks has its pages made ahead of the writes, in a file that is sized at
// once, while the blocks come one by one: the blocks an earlier run wrote must keep their
// bytes, the new ones land in place, the last block ends the file, and the MD5 taken as they
// line up is the file's.
void TestBlockTransfer::largeFileKeepsEveryBlockAndItsEarlierOnes()
{
    QFETCH(QList<int>, earlier);
    QFETCH(QList<int>, order);
    const qint64 block = 4096;
    const qint64 size = 11 * block + 321;
    QByteArray whole(int(size), Qt::Uninitialized);
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = char(QRandomGenerator::global()->bounded(256));
    const auto bytesOf = [&](int n) { return whole.mid(int(n * block), int(block)); };

    const QString path = localFile(QStringLiteral("large-blocks.bin"));
    QFile::remove(path);
    QBitArray onDisk(12);
    {
        QFile part(path);
        QVERIFY(part.open(QIODevice::WriteOnly));
        for (const int n : earlier) {
            QVERIFY(part.seek(n * block));
            QCOMPARE(part.write(bytesOf(n)), qint64(bytesOf(n).size()));
            onDisk.setBit(n);
        }
    }
    QObject receiver;
    QList<StagingFileWriter::Result> results;
    {
        StagingFileWriter writer(path, size, block, onDisk, true, &receiver,
                                 [&](const StagingFileWriter::Result &result) { results.append(result); });
        writer.open();
        // One at a time, so that the pages are made ahead of the blocks to come.
        for (const int n : order) {
            writer.write(n, n * block, bytesOf(n));
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(results.cbegin(), results.cend(),
                                                 [n](const StagingFileWriter::Result &result) {
                                                     return result.block == n;
                                                 }),
                                     30000);
        }
        const int expected = order.size() + (writer.hashesLeadingBytes() ? 1 : 0);
        QTRY_VERIFY_WITH_TIMEOUT(results.size() == expected, 30000);
        QCOMPARE(writer.hashesLeadingBytes(), !earlier.contains(0));
    }
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex());
    for (const StagingFileWriter::Result &result : qAsConst(results)) {
        if (result.outcome == StagingFileWriter::Result::Hashed)
            QCOMPARE(result.fileMd5, md5);
        else
            QCOMPARE(result.outcome, StagingFileWriter::Result::Written);
    }
    QFile onDiskFile(path);
    QVERIFY(onDiskFile.open(QIODevice::ReadOnly));
    QCOMPARE(onDiskFile.readAll(), whole);
}

void TestBlockTransfer::hashRunsAheadOfSlowWrites_data()
{
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("hashedWhileHeld");
    QTest::newRow("in order, the first write held") << QList<int>{0, 1, 2, 3, 4} << 0 << true;
    QTest::newRow("in order, a middle write held") << QList<int>{0, 1, 2, 3, 4} << 2 << true;
    QTest::newRow("an early block held, the rest in order after it") << QList<int>{1, 0, 2, 3, 4} << 1 << false;
    QTest::newRow("an early block held, one in order before it") << QList<int>{2, 0, 1, 3, 4} << 2 << false;
    QTest::newRow("the last block early and held") << QList<int>{4, 0, 1, 2, 3} << 4 << false;
}

// Blocks handed over in order join the MD5 from memory while their writes wait (the hash
// does not wait for the disk); a block handed over early joins it only once it is on disk,
// and the blocks in order behind it wait in memory for it, never read back before they are
// written. The MD5 and the file are the file's whatever the order.
void TestBlockTransfer::hashRunsAheadOfSlowWrites()
{
    QFETCH(QList<int>, order);
    QFETCH(int, held);
    QFETCH(bool, hashedWhileHeld);
    const qint64 block = 4096;
    const qint64 size = 4 * block + 100;
    QByteArray whole(int(size), Qt::Uninitialized);
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = char(QRandomGenerator::global()->bounded(256));

    const QString path = localFile(QStringLiteral("slow-writes.bin"));
    QFile::remove(path);
    QObject receiver;
    QList<StagingFileWriter::Result> results;
    HeldWrite write;
    StagingFileWriter writer(path, size, block, QBitArray(), true, &receiver,
                             [&](const StagingFileWriter::Result &result) { results.append(result); });
    writer.setBeforeWrite(write.hook(held, 300000));
    // Declared after the writer: the held write is let go before the writer waits for it.
    const auto letGo = qScopeGuard([&] { write.goOn.release(); });
    writer.open();
    for (const int n : order)
        writer.write(n, n * block, whole.mid(int(n * block), int(block)));
    QVERIFY(write.inWriter.tryAcquire(1, 60000));
    const auto hashed = [&]() -> const StagingFileWriter::Result * {
        for (const StagingFileWriter::Result &result : qAsConst(results))
            if (result.outcome == StagingFileWriter::Result::Hashed)
                return &result;
        return nullptr;
    };
    // The held write waits far longer than this: an MD5 that waited for it would not come.
    if (hashedWhileHeld)
        QTRY_VERIFY_WITH_TIMEOUT(hashed(), 30000);
    write.goOn.release();
    QTRY_VERIFY_WITH_TIMEOUT(results.size() == order.size() + 1, 60000);
    QVERIFY(hashed());
    QCOMPARE(hashed()->fileMd5, QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex()));
    for (const StagingFileWriter::Result &result : qAsConst(results))
        QVERIFY(result.outcome == StagingFileWriter::Result::Written
                || result.outcome == StagingFileWriter::Result::Hashed);
    QFile onDisk(path);
    QVERIFY(onDisk.open(QIODevice::ReadOnly));
    QCOMPARE(onDisk.readAll(), whole);
}

// The staging file is opened on the writer's thread: one that cannot be opened still fails
// the download, with the open failure's text, and the next run of it succeeds.
void TestBlockTransfer::stagingFileThatCannotBeOpenedFailsTheDownload()
{
    const qint64 size = B + 10;
    const QString path = localFile(QStringLiteral("unopenable.bin"));
    const QString md5 = TransferFiles::write(path, size, 43);
    const TransferFiles::Uploaded stored = TransferFiles::uploadToOwnDisk(path);
    QVERIFY(!stored.rid.isEmpty());
    // A folder where the staging file should be.
    const QString stagingPath = staging(QStringLiteral("unopenable"));
    QVERIFY(QDir().mkpath(stagingPath));

    const FileTransferSP transfer(newDownload(stored.rid, stored.version, size, stagingPath));
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.failed, 1);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(), QStringLiteral("打开文件失败"));

    QVERIFY(QDir(stagingPath).removeRecursively());
    const FileTransferSP again(newDownload(stored.rid, stored.version, size, stagingPath));
    TransferOutcome next(again);
    again->execute();
    QVERIFY(next.wait());
    QCOMPARE(next.done, 1);
    QCOMPARE(TransferFiles::md5Of(stagingPath), md5);
    QFile::remove(stagingPath);
}

QTEST_GUILESS_MAIN(TestBlockTransfer)
#include "tst_blocktransfer.moc"
