#include "AppSettings.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "LogCapture.h"
#include "NetTestEnvironment.h"
#include "TestHttpServer.h"
#include "TransferTestKit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Files may not grow past a few bytes while it lives: a block's write stops short.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_previous);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = _previous;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _previous{};
    void (*_oldHandler)(int) = nullptr;
};

} // namespace

// Replies no sound server sends, shaped by hand: a block that does not fit the range that
// was asked for, a file whose MD5 does not match, and upload answers that would leave an
// upload waiting for ever. Each ends in a failure, never in "done" or a stall.
class TestBlockReplies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void blockThatDoesNotFitFails_data();
    void blockThatDoesNotFitFails();
    void failedWriteFailsTheDownload_data();
    void failedWriteFailsTheDownload();
    void failureIsAnnouncedOnceTheTransferLetsGo();
    void atMostTwoBlocksInFlight();
    void completeStagingFileIsVerifiedNotFetched();
    void uploadAnswerWithNothingToDoFails_data();
    void uploadAnswerWithNothingToDoFails();

private:
    NetTestEnvironment _environment;
    QTemporaryDir _sync;
    std::unique_ptr<TestHttpServer> _server;
};

void TestBlockReplies::initTestCase()
{
    _environment.user().setUid(QStringLiteral("101"));
    _environment.user().setSyncDirPath(_sync.path());
    QVERIFY(QDir().mkpath(_sync.filePath(QStringLiteral(".vek/cache"))));
}

void TestBlockReplies::init()
{
    _server = std::make_unique<TestHttpServer>();
    QVERIFY(_server->listen());
    gAppSetServerHost(_server->host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestBlockReplies::cleanup()
{
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.reset();
}

void TestBlockReplies::blockThatDoesNotFitFails_data()
{
    const QByteArray ten("0123456789");
    const QByteArray rightMd5 = QCryptographicHash::hash(ten, QCryptographicHash::Md5).toHex();
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("serverMd5");
    QTest::newRow("other start") << QByteArray("bytes 1-9/10") << ten.mid(1) << rightMd5;
    QTest::newRow("no range") << QByteArray() << ten << rightMd5;
    QTest::newRow("short body") << QByteArray("bytes 0-9/10") << ten.left(5) << rightMd5;
    QTest::newRow("other total") << QByteArray("bytes 0-9/20") << ten << rightMd5;
    QTest::newRow("md5 differs") << QByteArray("bytes 0-9/10") << ten << QByteArray("0123456789abcdef0123456789abcdef");
}

void TestBlockReplies::blockThatDoesNotFitFails()
{
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, serverMd5);
    _server->setResponse("/pda/101/fcommon/5/get_download_info",
                         CannedResponse::json("{\"result\":200,\"download_url\":\"" + _server->url("/blk?v=1").toUtf8()
                                              + "\",\"file_md5\":\"" + serverMd5 + "\"}"));
    CannedResponse block;
    block.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    if (!range.isEmpty())
        block.headers.append(qMakePair(QByteArray("Content-Ranges"), range));
    block.body = body;
    _server->setResponse("/blk", block);

    const QString staging = _sync.filePath(QStringLiteral(".vek/cache/odd"));
    QFile::remove(staging);
    auto *down = new FileTransferTaskDown(true);
    down->_rid = QStringLiteral("5");
    down->_type = FileTransfer::OwnDisk;
    down->_version = 1;
    down->_fileSize = 10;
    down->_localPath = staging;
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.done, 0);
    // Nothing of a misfit block is kept, and a file that fails its check is discarded.
    QCOMPARE(QFileInfo(staging).size(), qint64(0));
    QVERIFY(transfer->blockList().isEmpty());
}

void TestBlockReplies::failedWriteFailsTheDownload_data()
{
    QTest::addColumn<bool>("unseekable");
    QTest::addColumn<QString>("reason");
    QTest::newRow("staging file cannot be positioned") << true << QStringLiteral("写入文件失败");
    // The write stops short of the block with no error of its own: the system's reason for
    // the rest is what the user reads.
    QTest::newRow("write stops short") << false << QString::fromLocal8Bit(std::strerror(EFBIG));
}

void TestBlockReplies::failedWriteFailsTheDownload()
{
    QFETCH(bool, unseekable);
    QFETCH(QString, reason);
    _server->setResponse("/pda/101/fcommon/5/get_download_info",
                         CannedResponse::json("{\"result\":200,\"download_url\":\"" + _server->url("/blk?v=1").toUtf8()
                                              + "\"}"));
    CannedResponse block;
    block.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    block.headers.append(qMakePair(QByteArray("Content-Ranges"), QByteArray("bytes 0-9/10")));
    block.body = "0123456789";
    _server->setResponse("/blk", block);
    auto *down = new FileTransferTaskDown(true);
    down->_rid = QStringLiteral("5");
    down->_type = FileTransfer::OwnDisk;
    down->_fileSize = 10;
    down->_localPath = unseekable ? QStringLiteral("/dev/null") : _sync.filePath(QStringLiteral(".vek/cache/small"));
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    bool ended = false;
    {
        FileSizeLimit limit(unseekable ? RLIM_INFINITY : 4);
        transfer->execute();
        ended = outcome.wait(15000);
    }
    QVERIFY(ended);
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.error->message(), reason);
    QCOMPARE(transfer->_state, int(FileTransfer::Failed));
    QCOMPARE(transfer->_confirmedBytes, qint64(0));
    QVERIFY(transfer->blockList().isEmpty());
}

// The queue lets go of a transfer as soon as it hears that it failed; the transfer must not
// be in the middle of one of its own calls then (its write lock held, its members still to
// be touched): it would go on in freed memory.
void TestBlockReplies::failureIsAnnouncedOnceTheTransferLetsGo()
{
    _server->setResponse("/pda/101/fcommon/5/get_download_info",
                         CannedResponse::json("{\"result\":200,\"download_url\":\"" + _server->url("/blk?v=1").toUtf8()
                                              + "\"}"));
    CannedResponse block;
    block.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    block.headers.append(qMakePair(QByteArray("Content-Ranges"), QByteArray("bytes 0-9/10")));
    block.body = "0123456789";
    _server->setResponse("/blk", block);
    auto *down = new FileTransferTaskDown(true);
    down->_rid = QStringLiteral("5");
    down->_type = FileTransfer::OwnDisk;
    down->_fileSize = 10;
    down->_localPath = _sync.filePath(QStringLiteral(".vek/cache/let-go"));
    FileTransferSP owner(down);
    const QPointer<FileTransfer> guard(down);
    int failures = 0;
    connect(down, &FileTransfer::fileDidTransferFailed, this, [&](FileTransferSP, HTTPErrorSP) {
        ++failures;
        owner.reset();
    });
    LogCapture log;
    {
        FileSizeLimit limit(4);
        owner->execute();
        QTRY_COMPARE_WITH_TIMEOUT(failures, 1, 15000);
    }
    QTRY_VERIFY(guard.isNull());
    QVERIFY2(!log.contains(QStringLiteral("destroying locked mutex")), qPrintable(log.lines().join('\n')));
}

void TestBlockReplies::atMostTwoBlocksInFlight()
{
    _server->setResponse("/pda/101/fcommon/-1/get_super_file_blocks",
                         CannedResponse::json("{\"result\":200,\"is_uploaded\":false,\"version\":1,\"file_id\":\"7\","
                                              "\"post_url\":\"/up/\",\"blocks\":["
                                              "{\"n\":0,\"start\":0,\"end\":1,\"uploaded\":0,\"is_full\":false,\"block_size\":1},"
                                              "{\"n\":1,\"start\":1,\"end\":2,\"uploaded\":0,\"is_full\":false,\"block_size\":1},"
                                              "{\"n\":2,\"start\":2,\"end\":3,\"uploaded\":0,\"is_full\":false,\"block_size\":1}]}"));
    for (int n = 0; n < 3; ++n) {
        CannedResponse answer = CannedResponse::json(
            QStringLiteral("{\"result\":200,\"n\":%1,\"uploaded\":1,\"is_full\":true}").arg(n).toUtf8());
        _server->setResponse(QStringLiteral("/up/%1").arg(n).toUtf8(), n < 2 ? answer.held() : answer);
    }
    const QString path = _sync.filePath(QStringLiteral("three.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    auto *up = new FileTransferTaskUp;
    up->_localPath = path;
    up->_type = FileTransfer::OwnDisk;
    const FileTransferSP transfer(up);
    transfer->execute();
    QTRY_COMPARE(_server->heldCount(), 2);
    auto posted = [this](const QByteArray &target) {
        for (const CapturedRequest &request : _server->requests()) {
            if (request.target == target)
                return true;
        }
        return false;
    };
    QVERIFY(!posted("/up/2"));
    // The two blocks in flight may reach the server in either order.
    QSet<QByteArray> ranges;
    for (const CapturedRequest &request : _server->requests()) {
        if (request.target.startsWith("/up/"))
            ranges.insert(request.header("Content-Ranges"));
    }
    QCOMPARE(ranges, (QSet<QByteArray>{"bytes 0-1/3", "bytes 1-2/3"}));
    _server->releaseOne();
    QTRY_VERIFY(posted("/up/2"));
    transfer->cancel();
}

void TestBlockReplies::completeStagingFileIsVerifiedNotFetched()
{
    const QString staging = _sync.filePath(QStringLiteral(".vek/cache/complete"));
    QFile file(staging);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("0123456789");
    file.close();
    _server->setResponse("/pda/101/fcommon/5/get_download_info", CannedResponse::json("{\"result\":200}"));
    auto *down = new FileTransferTaskDown(true);
    down->_rid = QStringLiteral("5");
    down->_type = FileTransfer::OwnDisk;
    down->_fileSize = 10;
    down->_confirmedBytes = 10;
    down->setBlockList(QStringLiteral("0"));
    down->_localPath = staging;
    down->_serverChecksum = QString::fromLatin1(QCryptographicHash::hash("0123456789", QCryptographicHash::Md5).toHex());
    const FileTransferSP transfer(down);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.done, 1);
    // Only the closing question went out: no block, no first question.
    QCOMPARE(_server->requestCount(), 1);
    QVERIFY(_server->requests().first().target.contains("is_finished=1"));
}

void TestBlockReplies::uploadAnswerWithNothingToDoFails_data()
{
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<QByteArray>("blockAnswer");
    QTest::newRow("no blocks") << QByteArray("{\"result\":200,\"is_uploaded\":false,\"version\":1,\"file_id\":\"7\","
                                             "\"post_url\":\"/up/\"}")
                               << QByteArray();
    QTest::newRow("answer for another block")
        << QByteArray("{\"result\":200,\"is_uploaded\":false,\"version\":1,\"file_id\":\"7\",\"post_url\":\"/up/\","
                      "\"blocks\":[{\"n\":0,\"start\":0,\"end\":4,\"uploaded\":0,\"is_full\":false,\"block_size\":2097152}]}")
        << QByteArray("{\"result\":200,\"n\":3,\"uploaded\":4,\"is_full\":true}");
    QTest::newRow("block outside the file")
        << QByteArray("{\"result\":200,\"is_uploaded\":false,\"version\":1,\"file_id\":\"7\",\"post_url\":\"/up/\","
                      "\"blocks\":[{\"n\":0,\"start\":0,\"end\":400,\"uploaded\":0,\"is_full\":false,\"block_size\":2097152}]}")
        << QByteArray();
}

void TestBlockReplies::uploadAnswerWithNothingToDoFails()
{
    QFETCH(QByteArray, question);
    QFETCH(QByteArray, blockAnswer);
    _server->setResponse("/pda/101/fcommon/-1/get_super_file_blocks", CannedResponse::json(question));
    if (!blockAnswer.isEmpty())
        _server->setResponse("/up/0", CannedResponse::json(blockAnswer));
    const QString path = _sync.filePath(QStringLiteral("four.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abcd");
    file.close();
    auto *up = new FileTransferTaskUp;
    up->_localPath = path;
    up->_type = FileTransfer::OwnDisk;
    up->_version = 1;
    const FileTransferSP transfer(up);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.failed, 1);
    QVERIFY(!outcome.error->message().isEmpty());
}

QTEST_GUILESS_MAIN(TestBlockReplies)
#include "tst_blockreplies.moc"
