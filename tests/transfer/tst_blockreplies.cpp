#include "AppSettings.h"
#include "ConnectionCounter.h"
#include "FileTransferDown.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "LogCapture.h"
#include "NetTestEnvironment.h"
#include "TestHttpServer.h"
#include "TransferConnection.h"
#include "TransferReply.h"
#include "TransferTestKit.h"

#include <QHash>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <new>
#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_A_SANITIZER
#endif
#endif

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

// The process may map no more than so many bytes beyond what it maps now, while it lives:
// an allocation beyond them fails (std::bad_alloc where C++ allocates).
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t moreBytes)
    {
        getrlimit(RLIMIT_AS, &_previous);
        rlimit limited = _previous;
        limited.rlim_cur = rlim_t(mappedBytes()) + moreBytes;
        _set = mappedBytes() > 0 && setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &_previous); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

    bool isSet() const { return _set; }

private:
    // VmSize: what the process maps, in bytes.
    static qint64 mappedBytes()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return 0;
    }

    rlimit _previous{};
    bool _set = false;
};

} // namespace

// Replies no sound server sends, shaped by hand: a block that does not fit the range that
// was asked for, a file whose MD5 does not match, upload answers that would leave an upload
// waiting for ever, and block lists that would fill memory or send bytes twice. Each ends in
// a failure, never in "done" or a stall.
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
    void blockSpoiltOnTheWayIsFetchedAgain();
    void uploadAnswerWithNothingToDoFails_data();
    void uploadAnswerWithNothingToDoFails();
    void blockSpanningTheFileFailsWithFlatMemory();
    void endlessBlockFailsWithFlatMemory_data();
    void endlessBlockFailsWithFlatMemory();
    // After the tests that measure the peak memory: it fills memory up to a limit.
    void workerOutOfMemoryFailsTheExchange();
    void downloadUrlOfAnotherProtocolIsRefused_data();
    void downloadUrlOfAnotherProtocolIsRefused();
    void refusedBlockListSendsNothing_data();
    void refusedBlockListSendsNothing();
    void allocationFailureFailsTheUpload();
    void blockSizeIsTheUploadsOwn();

private:
    // A download of the own disk's ten-byte file "5" into the local path, the server
    // answering with its one block whole.
    FileTransferSP tenByteDownload(const QString &localPath);
    // The download details of file "5", its blocks at "/blk", with that MD5 (none when empty).
    void serveDetailsOfFive(const QByteArray &serverMd5 = QByteArray());
    // A reply of file "5"'s one block: that body, with that range (none when empty).
    static CannedResponse blockOfFive(const QByteArray &body, const QByteArray &range = "bytes 0-9/10");
    // A new download of file "5" (ten bytes, version 1) into the local path.
    static FileTransferSP newDownloadOfFive(const QString &localPath);
    // Posts the server received under a path prefix (block posts go to post_url + n).
    int postsTo(const QByteArray &prefix) const;
    // A download of the own disk's file "5" of that size into a new staging file, from the
    // download URL the server names.
    FileTransferSP downloadFrom(const QString &downloadUrl, qint64 size, const QString &staging);
    // A new upload of a local file to the own disk, its checksum given (nothing to hash).
    static FileTransferTaskUp *newUpload(FileTransferTaskUp *up, const QString &path, const QString &rid);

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
    serveDetailsOfFive(serverMd5);
    _server->setResponse("/blk", blockOfFive(body, range));

    const QString staging = _sync.filePath(QStringLiteral(".vek/cache/odd"));
    QFile::remove(staging);
    const FileTransferSP transfer = newDownloadOfFive(staging);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.done, 0);
    // Nothing of a misfit block is kept, and a file that fails its check is discarded.
    QCOMPARE(QFileInfo(staging).size(), qint64(0));
    QVERIFY(transfer->blockList().isEmpty());
}

FileTransferSP TestBlockReplies::tenByteDownload(const QString &localPath)
{
    serveDetailsOfFive();
    _server->setResponse("/blk", blockOfFive("0123456789"));
    return newDownloadOfFive(localPath);
}

void TestBlockReplies::serveDetailsOfFive(const QByteArray &serverMd5)
{
    const QByteArray md5 = serverMd5.isEmpty() ? QByteArray() : ",\"file_md5\":\"" + serverMd5 + "\"";
    _server->setResponse("/pda/101/fcommon/5/get_download_info",
                         CannedResponse::json("{\"result\":200,\"download_url\":\"" + _server->url("/blk?v=1").toUtf8()
                                              + "\"" + md5 + "}"));
}

CannedResponse TestBlockReplies::blockOfFive(const QByteArray &body, const QByteArray &range)
{
    CannedResponse block;
    block.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    if (!range.isEmpty())
        block.headers.append(qMakePair(QByteArray("Content-Ranges"), range));
    block.body = body;
    return block;
}

FileTransferSP TestBlockReplies::newDownloadOfFive(const QString &localPath)
{
    auto *down = new FileTransferTaskDown(true);
    down->_rid = QStringLiteral("5");
    down->_type = FileTransfer::OwnDisk;
    down->_version = 1;
    down->_fileSize = 10;
    down->_localPath = localPath;
    return FileTransferSP(down);
}

void TestBlockReplies::failedWriteFailsTheDownload_data()
{
    QTest::addColumn<bool>("unseekable");
    QTest::addColumn<QString>("reason");
    QTest::newRow("staging file cannot be positioned") << true << QStringLiteral("写入文件失败");
    // The write stops short of the block with no error of its own: the system's reason for
    // the rest, in the user's words, is what the user reads.
    QTest::newRow("write stops short") << false << QStringLiteral("文件超出本地磁盘允许的大小");
}

void TestBlockReplies::failedWriteFailsTheDownload()
{
    QFETCH(bool, unseekable);
    QFETCH(QString, reason);
    const FileTransferSP transfer =
        tenByteDownload(unseekable ? QStringLiteral("/dev/null") : _sync.filePath(QStringLiteral(".vek/cache/small")));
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
    FileTransferSP owner = tenByteDownload(_sync.filePath(QStringLiteral(".vek/cache/let-go")));
    FileTransfer *down = owner.data();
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

// A block whose bytes were spoilt on the way fails the file's check: the file is fetched
// again, and ends done with the server's bytes.
void TestBlockReplies::blockSpoiltOnTheWayIsFetchedAgain()
{
    const QByteArray ten("0123456789");
    serveDetailsOfFive(QCryptographicHash::hash(ten, QCryptographicHash::Md5).toHex());
    _server->setResponse("/blk", blockOfFive("01234X6789").held());

    const QString staging = _sync.filePath(QStringLiteral(".vek/cache/spoilt-on-the-way"));
    QFile::remove(staging);
    const FileTransferSP transfer = newDownloadOfFive(staging);
    TransferOutcome outcome(transfer);
    transfer->execute();
    // The spoilt answer goes out once; every later one is sound.
    QTRY_COMPARE(_server->heldCount(), 1);
    _server->setResponse("/blk", blockOfFive(ten));
    _server->releaseOne();
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.done, 1);
    QFile file(staging);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ten);
    int blockGets = 0;
    for (const CapturedRequest &request : _server->requests())
        blockGets += request.target.startsWith("/blk") ? 1 : 0;
    QCOMPARE(blockGets, 2);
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

namespace {

QByteArray blockEntry(qint64 n, qint64 start, qint64 end, qint64 blockSize, bool full = false)
{
    return QStringLiteral("{\"n\":%1,\"start\":%2,\"end\":%3,\"uploaded\":%4,\"is_full\":%5,\"block_size\":%6}")
        .arg(n)
        .arg(start)
        .arg(end)
        .arg(full ? end - start : 0)
        .arg(full ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(blockSize)
        .toUtf8();
}

QByteArray questionAnswer(const QByteArray &postUrl, const QByteArray &entries)
{
    return "{\"result\":200,\"is_uploaded\":false,\"version\":1,\"file_id\":\"7\",\"post_url\":\"" + postUrl
        + "\",\"blocks\":[" + entries + "]}";
}

// The most this process has held in memory so far, in KiB.
qint64 peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How a body that never ends is framed.
enum class Framing { UntilClose, Chunked, DeclaredHuge };

// Answers every block request with a body that does not end: after the headers it keeps
// sending as fast as the client takes, until the client hangs up or a cap that only a client
// without a bound reaches (so that such a client still ends). Counts what it sent.
class EndlessBlockServer
{
public:
    static constexpr qint64 kCap = qint64(256) << 20;

    EndlessBlockServer(Framing framing, qint64 fileSize)
        : _framing(framing)
        , _fileSize(fileSize)
        , _chunk(256 * 1024, 'e')
    {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    bool listen() { return _server.listen(QHostAddress::LocalHost); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }
    // The most sent on one connection, headers left out.
    qint64 mostSent() const { return _mostSent; }

private:
    void accept()
    {
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequest(socket); });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void readRequest(QTcpSocket *socket)
    {
        QByteArray &request = _requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n") || _sent.contains(socket))
            return;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Ranges: bytes 0-"
            + QByteArray::number(_fileSize - 1) + '/' + QByteArray::number(_fileSize) + "\r\n";
        if (_framing == Framing::UntilClose)
            head += "Connection: close\r\n";
        else if (_framing == Framing::Chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(qint64(1) << 40) + "\r\n";
        socket->write(head + "\r\n");
        _sent.insert(socket, 0);
        feed(socket);
    }

    void feed(QTcpSocket *socket)
    {
        if (!_sent.contains(socket) || socket->state() != QAbstractSocket::ConnectedState)
            return;
        qint64 &sent = _sent[socket];
        while (socket->bytesToWrite() < 4 * _chunk.size() && sent < kCap) {
            if (_framing == Framing::Chunked)
                socket->write(QByteArray::number(_chunk.size(), 16) + "\r\n" + _chunk + "\r\n");
            else
                socket->write(_chunk);
            sent += _chunk.size();
            _mostSent = qMax(_mostSent, sent);
        }
        if (sent >= kCap && socket->bytesToWrite() == 0) {
            if (_framing == Framing::Chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        }
    }

    QTcpServer _server;
    Framing _framing;
    qint64 _fileSize;
    QByteArray _chunk;
    QHash<QTcpSocket *, QByteArray> _requests;
    QHash<QTcpSocket *, qint64> _sent;
    qint64 _mostSent = 0;
};

// A file whose reads run out of memory, as a read of a block would where none is left.
class OutOfMemoryFile : public QFile
{
public:
    using QFile::QFile;

protected:
    qint64 readData(char *, qint64) override { throw std::bad_alloc(); }
};

// An upload whose file is opened by the test.
class UploadFromDevice : public FileTransferTaskUp
{
public:
    void readFrom(std::unique_ptr<QFile> file) { _file = std::move(file); }
};

} // namespace

Q_DECLARE_METATYPE(Framing)

FileTransferSP TestBlockReplies::downloadFrom(const QString &downloadUrl, qint64 size, const QString &staging)
{
    _server->setResponse("/pda/101/fcommon/5/get_download_info",
                         CannedResponse::json("{\"result\":200,\"download_url\":\"" + downloadUrl.toUtf8() + "\"}"));
    QFile::remove(staging);
    auto *down = new FileTransferTaskDown(true);
    down->_rid = QStringLiteral("5");
    down->_type = FileTransfer::OwnDisk;
    down->_version = 1;
    down->_fileSize = size;
    down->_localPath = staging;
    return FileTransferSP(down);
}

void TestBlockReplies::endlessBlockFailsWithFlatMemory_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::newRow("body ends with the connection") << Framing::UntilClose;
    QTest::newRow("chunks without end") << Framing::Chunked;
    QTest::newRow("a terabyte declared") << Framing::DeclaredHuge;
}

// A server that keeps sending a block's body: the client takes no more than the block it
// asked for (once it would have grown to the size of a byte array and died of it on the
// transfer's worker thread).
void TestBlockReplies::endlessBlockFailsWithFlatMemory()
{
    QFETCH(Framing, framing);
    const qint64 size = FileTransferDown::BlockSize;
    EndlessBlockServer blocks(framing, size);
    QVERIFY(blocks.listen());
    const QString staging = _sync.filePath(QStringLiteral(".vek/cache/endless"));
    const FileTransferSP transfer = downloadFrom(blocks.url(QStringLiteral("/blk?v=1")), size, staging);
    TransferOutcome outcome(transfer);
    const qint64 peakBefore = peakResidentKiB();
    transfer->execute();
    QVERIFY(outcome.wait(60000));
    const qint64 grownKiB = peakResidentKiB() - peakBefore;
    // The client hung up after the block's worth: what the sockets' buffers hold besides it
    // is all that was ever sent, let alone kept.
    QVERIFY2(blocks.mostSent() < 16 * size, qPrintable(QStringLiteral("%1 bytes sent").arg(blocks.mostSent())));
    QVERIFY2(grownKiB < 32 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grownKiB)));
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.error->code(), int(HTTPErrorReplyTooLarge));
}

// No memory left for a reply on a transfer connection's worker thread: the exchange fails. The
// exception must not pass through libcurl nor leave the thread, where it would end the process.
void TestBlockReplies::workerOutOfMemoryFailsTheExchange()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(UNDER_A_SANITIZER)
    QSKIP("a sanitizer's allocator does not throw when the address space runs out");
#endif
    EndlessBlockServer server(Framing::UntilClose, 1);
    QVERIFY(server.listen());
    TransferConnection connection;
    // A bound far beyond the memory left: the body's room runs out first.
    const qint64 bound = qint64(1) << 30;
    std::unique_ptr<TransferReply> reply;
    bool finished = false;
    {
        AddressSpaceLimit limit(rlim_t(256) << 20);
        if (!limit.isSet())
            QSKIP("the address space cannot be limited here");
        const QNetworkRequest request(QUrl(server.url(QStringLiteral("/blk"))));
        reply.reset(connection.send(request, "GET", QByteArray(), bound));
        QSignalSpy ended(reply.get(), &QNetworkReply::finished);
        finished = ended.wait(60000);
    }
    QVERIFY(finished);
    QCOMPARE(reply->error(), QNetworkReply::UnknownNetworkError);
    QVERIFY2(reply->errorString().contains(QStringLiteral("内存")), qPrintable(reply->errorString()));
    QCOMPARE(reply->bytesAvailable(), qint64(0));
}

void TestBlockReplies::downloadUrlOfAnotherProtocolIsRefused_data()
{
    // "%1" is the port of a listener that counts connections, "%2" a local file. Each URL
    // holds "http://": once that was enough for a text to be taken as a URL.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("redirected"); // the download URL is HTTP and redirects there
    const QString gopher = QStringLiteral("gopher://127.0.0.1:%1/_PING?from=http://server");
    const QString dict = QStringLiteral("dict://127.0.0.1:%1/d:http://server");
    const QString file = QStringLiteral("file://%2#http://server");
    QTest::newRow("gopher") << gopher << false;
    QTest::newRow("dict") << dict << false;
    QTest::newRow("file") << file << false;
    QTest::newRow("redirect to gopher") << gopher << true;
    QTest::newRow("redirect to dict") << dict << true;
    QTest::newRow("redirect to file") << file << true;
}

// A hostile server (or whoever sits on a plain-HTTP link) names a block URL of another
// protocol: the download fails without a byte sent to the port it names or read from a file.
void TestBlockReplies::downloadUrlOfAnotherProtocolIsRefused()
{
    QFETCH(QString, url);
    QFETCH(bool, redirected);
    ConnectionCounter listener;
    QVERIFY(listener.listen());
    const QString secret = _sync.filePath(QStringLiteral("secret.txt"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("the-secret").repeated(300));
    file.close();
    url = url.contains(QLatin1String("%2")) ? url.arg(secret) : url.arg(listener.port());
    QString downloadUrl = url;
    if (redirected) {
        CannedResponse moved;
        moved.status = 302;
        moved.headers.append(qMakePair(QByteArray("Location"), url.toUtf8() + "&block_num=0"));
        _server->setResponse("/moved", moved);
        downloadUrl = _server->url(QStringLiteral("/moved?v=1"));
    }
    const QString staging = _sync.filePath(QStringLiteral(".vek/cache/elsewhere"));
    // Three blocks: a refusal of the first must not send the others.
    const FileTransferSP transfer = downloadFrom(downloadUrl, 3 * FileTransferDown::BlockSize, staging);
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait(15000));
    QCoreApplication::processEvents();
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.done, 0);
    QCOMPARE(listener.connections(), 0);
    QFile written(staging);
    QVERIFY(!written.open(QIODevice::ReadOnly) || !written.readAll().contains("the-secret"));
    int blockRequests = 0;
    for (const CapturedRequest &request : _server->requests())
        blockRequests += request.target.startsWith("/moved") ? 1 : 0;
    QCOMPARE(blockRequests > 0, redirected);
}

int TestBlockReplies::postsTo(const QByteArray &prefix) const
{
    int count = 0;
    for (const CapturedRequest &request : _server->requests())
        count += request.method == "POST" && request.target.startsWith(prefix) ? 1 : 0;
    return count;
}

FileTransferTaskUp *TestBlockReplies::newUpload(FileTransferTaskUp *up, const QString &path, const QString &rid)
{
    up->_localPath = path;
    up->_rid = rid;
    up->_type = FileTransfer::OwnDisk;
    up->_version = 1;
    up->_checksum = QStringLiteral("0123456789abcdef0123456789abcdef");
    up->_checksumTime = quint32(QFileInfo(path).lastModified().toSecsSinceEpoch());
    return up;
}

void TestBlockReplies::blockSpanningTheFileFailsWithFlatMemory()
{
    // Sparse: no disk is used, yet a read of it whole would fill memory.
    const qint64 size = qint64(256) << 20;
    const QString path = _sync.filePath(QStringLiteral("whole.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.resize(size));
    file.close();
    _server->setResponse("/pda/101/fcommon/-1/get_super_file_blocks",
                         CannedResponse::json(questionAnswer("/up/", blockEntry(0, 0, size, size))));

    const qint64 peakBefore = peakResidentKiB();
    const FileTransferSP transfer(newUpload(new FileTransferTaskUp, path, QString()));
    TransferOutcome outcome(transfer);
    transfer->execute();
    const bool ended = outcome.wait(20000);
    const qint64 grownKiB = peakResidentKiB() - peakBefore;
    transfer->cancel();
    QFile::remove(path);
    QVERIFY2(grownKiB < 32 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grownKiB)));
    QVERIFY(ended);
    QCOMPARE(outcome.failed, 1);
    QCOMPARE(outcome.done, 0);
    // The message names the block size that was refused.
    QVERIFY2(outcome.error->message().contains(QString::number(size)), qPrintable(outcome.error->message()));
    QCOMPARE(postsTo("/up/"), 0);
}

void TestBlockReplies::refusedBlockListSendsNothing_data()
{
    const qint64 twoMiB = 2097152;
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("message");
    QTest::newRow("block size 0") << blockEntry(0, 0, 4, 0) << QStringLiteral("分块大小");
    QTest::newRow("block size above 2 MiB") << blockEntry(0, 0, 4, twoMiB + 1) << QStringLiteral("分块大小");
    QTest::newRow("entries overlap") << blockEntry(0, 0, 3, twoMiB) + "," + blockEntry(1, 2, 4, twoMiB)
                                     << QStringLiteral("重叠");
    QTest::newRow("a full entry covers a missing one")
        << blockEntry(0, 0, 4, twoMiB, true) + "," + blockEntry(1, 2, 4, twoMiB) << QStringLiteral("重叠");
    QTest::newRow("one number twice") << blockEntry(0, 0, 2, twoMiB) + "," + blockEntry(0, 2, 4, twoMiB)
                                      << QStringLiteral("重复");
}

void TestBlockReplies::refusedBlockListSendsNothing()
{
    QFETCH(QByteArray, entries);
    QFETCH(QString, message);
    _server->setResponse("/pda/101/fcommon/-1/get_super_file_blocks",
                         CannedResponse::json(questionAnswer("/up/", entries)));
    const QString path = _sync.filePath(QStringLiteral("four.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("abcd");
    file.close();
    const FileTransferSP transfer(newUpload(new FileTransferTaskUp, path, QString()));
    TransferOutcome outcome(transfer);
    transfer->execute();
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.failed, 1);
    QVERIFY2(outcome.error->message().contains(message), qPrintable(outcome.error->message()));
    QCOMPARE(postsTo("/up/"), 0);
}

void TestBlockReplies::allocationFailureFailsTheUpload()
{
    _server->setResponse("/pda/101/fcommon/-1/get_super_file_blocks",
                         CannedResponse::json(questionAnswer("/up/", blockEntry(0, 0, 4, 2097152))));
    const QString path = _sync.filePath(QStringLiteral("four.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("abcd");
    file.close();
    auto *up = new UploadFromDevice;
    const FileTransferSP transfer(newUpload(up, path, QString()));
    TransferOutcome outcome(transfer);
    transfer->execute();
    // The question is out; its answer makes the upload read its first block.
    auto device = std::make_unique<OutOfMemoryFile>(path);
    QVERIFY(device->open(QIODevice::ReadOnly));
    up->readFrom(std::move(device));
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.failed, 1);
    QVERIFY2(outcome.error->message().contains(QStringLiteral("内存")), qPrintable(outcome.error->message()));
    QCOMPARE(postsTo("/up/"), 0);
}

void TestBlockReplies::blockSizeIsTheUploadsOwn()
{
    // One upload keeps posting one-byte blocks (its server asks for the byte again and again)
    // while another sends one block of 2 MiB: that one's bar stops short of the end until
    // its block is confirmed, whatever block size the other upload was given.
    const QString small = _sync.filePath(QStringLiteral("two.txt"));
    QFile smallFile(small);
    QVERIFY(smallFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    smallFile.write("ab");
    smallFile.close();
    _server->setResponse("/pda/101/fcommon/21/get_super_file_blocks",
                         CannedResponse::json(questionAnswer("/a/", blockEntry(0, 0, 1, 1) + "," + blockEntry(1, 1, 2, 1))));
    for (int n = 0; n < 2; ++n)
        _server->setResponse(QStringLiteral("/a/%1").arg(n).toUtf8(),
                             CannedResponse::json(QStringLiteral("{\"result\":200,\"n\":%1,\"uploaded\":0,\"is_full\":false}")
                                                      .arg(n)
                                                      .toUtf8()));
    const qint64 size = 2097152;
    const QString big = _sync.filePath(QStringLiteral("big.bin"));
    TransferFiles::write(big, size);
    _server->setResponse("/pda/101/fcommon/22/get_super_file_blocks",
                         CannedResponse::json(questionAnswer("/b/", blockEntry(0, 0, size, size))));
    _server->setResponse("/b/0", CannedResponse::json("{\"result\":200,\"n\":0,\"uploaded\":2097152,\"is_full\":true}").held());

    const FileTransferSP other(newUpload(new FileTransferTaskUp, small, QStringLiteral("21")));
    other->execute();
    QTRY_VERIFY(postsTo("/a/") >= 10);
    const FileTransferSP transfer(newUpload(new FileTransferTaskUp, big, QStringLiteral("22")));
    TransferOutcome outcome(transfer);
    const int otherPosts = postsTo("/a/");
    transfer->execute();
    // Every byte of the block is out: the last progress report came with the last byte.
    QTRY_COMPARE_WITH_TIMEOUT(_server->heldCount(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.maxProgress >= qint64(size * 0.99), 30000);
    QVERIFY(postsTo("/a/") > otherPosts);
    QVERIFY2(outcome.maxProgress < size, qPrintable(QString::number(outcome.maxProgress)));
    other->cancel();
    // The completing question finds the file complete.
    _server->setResponse("/pda/101/fcommon/22/get_super_file_blocks",
                         CannedResponse::json("{\"result\":200,\"is_uploaded\":true,\"post_url\":\"/b/\"}"));
    _server->releaseAll();
    QVERIFY(outcome.wait(15000));
    QCOMPARE(outcome.done, 1);
}

QTEST_GUILESS_MAIN(TestBlockReplies)
#include "tst_blockreplies.moc"
