/*
 * Feeds canned replies and hand-made bodies to the JSON, bytes, file-chunk and image response
 * handlers, then checks the error code, the message and what the handler keeps. In the
 * table-driven tests a _data slot fills rows, QtTest runs the slot of the same name once per row,
 * and QFETCH or QTEST reads the columns. The body goes in as an argument beside the reply, which
 * carries just headers and status, so no server or event loop takes part. The image tests also
 * look into the shared HTTPCache, where a pixmap stays under its URL after the handler is gone, so
 * the choice of URL matters there.
 */
#include "APPJSONResponseHandler.h"
#include "BytesResponseHandler.h"
#include "FileChunkResponseHandler.h"
#include "HTTPCache.h"
#include "HTTPRequest.h"
#include "ImageResponseHandler.h"
#include "LogCapture.h"
#include "NetTestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QtTest>

namespace {

// A finished reply with the headers and status a handler reads; no network.
class CannedReply : public QNetworkReply
{
public:
    // The setters used here are protected in QNetworkReply, which is why a subclass is needed to
    // build a reply by hand.
    explicit CannedReply(const QList<QPair<QByteArray, QByteArray>> &headers, int status = 200)
    {
        for (const auto &header : headers)
            setRawHeader(header.first, header.second);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        // Makes the reply an open, readable device, although a read gives no bytes because the
        // handlers get the body separately.
        open(QIODevice::ReadOnly);
        // Sets the state alone: finished() is not emitted, so a test must call the handler itself.
        setFinished(true);
    }
    // Pure virtual in the base class, and there is no transfer to stop.
    void abort() override {}

protected:
    // -1 tells QIODevice that there is nothing to read.
    qint64 readData(char *, qint64) override { return -1; }
};

// The message expected when a body can't be read as JSON; it is compared as a whole, so it must
// match the handler's text exactly.
const QString kServerFailure = QStringLiteral("服务器异常，请稍后再试！");

// Encodes a plain picture in memory, so that the size a handler finds comes from a genuine PNG
// header.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A real 16 x 8 BMP whose header claims another size (BMP headers carry no checksum).
QByteArray bmpClaiming(qint32 width, qint32 height)
{
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    // A BMP file starts with a 14-byte file header and a 4-byte header size, so width sits at
    // offset 18 and height at 22, both little-endian 32-bit. Eight bytes replace eight: the length
    // of the file and its 16 x 8 pixels stay as saved, and just the claim changes.
    const qint32 fields[2] = {qToLittleEndian(width), qToLittleEndian(height)};
    bytes.replace(18, sizeof(fields), reinterpret_cast<const char *>(fields), sizeof(fields));
    return bytes;
}

} // namespace

class TestResponseHandlers : public QObject
{
    Q_OBJECT
private slots:
    void jsonReply_data();
    void jsonReply();
    void jsonErrorReply_data();
    void jsonErrorReply();
    void unreadableBodyIsLogged_data();
    void unreadableBodyIsLogged();
    void bytesAndChunks_data();
    void bytesAndChunks();
    void image();
    void imagesAreBoundedBeforeDecoding_data();
    void imagesAreBoundedBeforeDecoding();

private:
    // Members are built in the order of declaration, so this one exists before _request and
    // outlives it.
    NetTestEnvironment _environment;
    HTTPRequestSP _request = HTTPRequestSP::create(QStringLiteral("http://h/thumb.png"), nullptr);
};

// An error begins at result 400, so 399 and 400 mark the two sides of the limit, and a missing
// result counts as success. For a body that isn't JSON the expected code is the line where reading
// stopped, counted from 1, even when the body is empty.
void TestResponseHandlers::jsonReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code"); // 0: no error
    QTest::addColumn<QString>("message");
    QTest::newRow("result 200") << QByteArray("{\"result\":200,\"list\":[1]}") << 0 << QString();
    QTest::newRow("no result") << QByteArray("{\"list\":[]}") << 0 << QString();
    QTest::newRow("result 399") << QByteArray("{\"result\":399}") << 0 << QString();
    QTest::newRow("result 400") << QByteArray("{\"result\":400,\"message\":\"bad\"}") << 400 << "bad";
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 1 << kServerFailure;
    QTest::newRow("broken on line 3") << QByteArray("{\n\"a\":1,\n\"b\":}") << 3 << kServerFailure;
    QTest::newRow("empty body") << QByteArray() << 1 << kServerFailure;
}

void TestResponseHandlers::jsonReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    APPJSONResponseHandler handler;
    CannedReply reply({});
    const HTTPErrorSP error = handler.processResponse(_request, &reply, body);
    // No error is a null pointer, which the table writes as 0.
    QCOMPARE(error ? error->code() : 0, code);
    if (error)
        QTEST(error->message(), "message");
    else
        QCOMPARE(handler.json().toMap().isEmpty(), false);
}

// The same kinds of body as for jsonReply, but given to processErrorResponse, where the outcome is
// an error whatever the body says and the result only supplies its code.
void TestResponseHandlers::jsonErrorReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("result below 400 is still an error") << QByteArray("{\"result\":200,\"message\":\"m\"}") << 200 << "m";
    QTest::newRow("no result gives code 0") << QByteArray("{}") << 0 << "";
    QTest::newRow("not JSON") << QByteArray("Bad Gateway") << 1 << kServerFailure;
}

void TestResponseHandlers::jsonErrorReply()
{
    QFETCH(QByteArray, body);
    JSONResponseHandler handler;
    CannedReply reply({}, 302);
    const HTTPErrorSP error = handler.processErrorResponse(_request, &reply, body);
    // Needed besides the code: the row without a result expects code 0, which alone would look
    // like no error. It also guards the two calls through the pointer below.
    QVERIFY(error);
    QTEST(error->code(), "code");
    QTEST(error->message(), "message");
    QVERIFY(!handler.json().isValid()); // an error reply does not become the parsed reply
}

// The function column holds the name under which the log lines must appear, so a line logged by a
// shared helper under its own name would fail the row.
void TestResponseHandlers::unreadableBodyIsLogged_data()
{
    QTest::addColumn<bool>("errorStatus");
    QTest::addColumn<QString>("function");
    QTest::newRow("success status") << false << "JSONResponseHandler::processResponse";
    QTest::newRow("error status") << true << "JSONResponseHandler::processErrorResponse";
}

void TestResponseHandlers::unreadableBodyIsLogged()
{
    QFETCH(bool, errorStatus);
    QFETCH(QString, function);
    JSONResponseHandler handler;
    CannedReply reply({}, errorStatus ? 502 : 200);
    // Starts before the handler runs, since the lines to count are written during the call.
    LogCapture log;
    const QByteArray body("<html>Bad Gateway</html>");
    const HTTPErrorSP error = errorStatus ? handler.processErrorResponse(_request, &reply, body)
                                          : handler.processResponse(_request, &reply, body);
    QVERIFY(error);
    // The server's error text, then the parsed reply, each under the handler's own name.
    QCOMPARE(log.linesOf(function, QStringLiteral("): Server error: ")).size(), 1);
    // Counts the lines under that name whatever their text, so it includes the "Server error" line
    // found above and leaves one for the parsed reply.
    QCOMPARE(log.linesOf(function).size(), 2);
}

// Code -3 is a block whose range is absent, unreadable or at odds with the body. The rangeStart
// column is read only for chunk rows without an error; elsewhere its 0 is a filler.
void TestResponseHandlers::bytesAndChunks_data()
{
    QTest::addColumn<bool>("chunk");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("contentRanges"); // null: header absent
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code"); // 0: no error
    QTest::addColumn<qint64>("rangeStart");

    const QByteArray octets("application/octet-stream");
    // Mixed case and a charset parameter, so a plain comparison with "application/json" would miss
    // it and keep the JSON as if it were file data.
    const QByteArray jsonType("Application/JSON; charset=utf-8");
    QTest::newRow("bytes kept") << false << octets << QByteArray() << QByteArray("\x01\x02\x03") << 0 << qint64(0);
    QTest::newRow("bytes without content type") << false << QByteArray() << QByteArray() << QByteArray("abc") << 0
                                                << qint64(0);
    // JSON in place of the bytes asked for is an error even with result 200, unlike in jsonReply,
    // where 200 means success.
    QTest::newRow("JSON instead of bytes, result below 400") << false << jsonType << QByteArray()
                                                             << QByteArray("{\"result\":200,\"message\":\"gone\"}") << 200
                                                             << qint64(0);
    QTest::newRow("JSON instead of bytes, server error") << false << jsonType << QByteArray()
                                                         << QByteArray("{\"result\":404,\"message\":\"gone\"}") << 404
                                                         << qint64(0);
    // Both ends of a range are included: 4-7 covers bytes 4, 5, 6 and 7, which fits the four-byte
    // body.
    QTest::newRow("chunk with range") << true << octets << QByteArray("bytes 4-7/10") << QByteArray("4567") << 0
                                      << qint64(4);
    QTest::newRow("chunk without range") << true << octets << QByteArray() << QByteArray("4567") << -3 << qint64(0);
    // Just the unit and its blank, with no digits after them: the shortest value that still has
    // the whole prefix.
    QTest::newRow("chunk with a 6-character range") << true << octets << QByteArray("bytes ") << QByteArray("4567")
                                                    << -3 << qint64(0);
    QTest::newRow("chunk with an unreadable range") << true << octets << QByteArray("bytes a-7/10")
                                                    << QByteArray("4567") << -3 << qint64(0);
    // With a total of 10 the last byte is number 9, so an end of 10 is one too far.
    QTest::newRow("chunk range beyond the total") << true << octets << QByteArray("bytes 4-10/10")
                                                  << QByteArray("4567") << -3 << qint64(0);
    QTest::newRow("chunk shorter than its range") << true << octets << QByteArray("bytes 4-7/10") << QByteArray("456")
                                                  << -3 << qint64(0);
    QTest::newRow("chunk longer than its range") << true << octets << QByteArray("bytes 4-7/10")
                                                 << QByteArray("45678") << -3 << qint64(0);
    // 0-0 still means one byte, so an empty body is one short.
    QTest::newRow("empty chunk for a range") << true << octets << QByteArray("bytes 0-0/10") << QByteArray() << -3
                                             << qint64(0);
    // The content type is judged before the range: the body is longer than the four bytes of 0-3,
    // yet the code is the server's 500 and not -3.
    QTest::newRow("chunk answered with JSON") << true << jsonType << QByteArray("bytes 0-3/10")
                                              << QByteArray("{\"result\":500,\"message\":\"x\"}") << 500 << qint64(0);
}

void TestResponseHandlers::bytesAndChunks()
{
    QFETCH(bool, chunk);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, contentRanges);
    QFETCH(QByteArray, body);
    QFETCH(int, code);

    QList<QPair<QByteArray, QByteArray>> headers;
    if (!contentType.isEmpty())
        headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    // Tests for null and not for empty, so that a row can also send the header with an empty
    // value.
    if (!contentRanges.isNull())
        headers.append(qMakePair(QByteArray("Content-Ranges"), contentRanges));
    CannedReply reply(headers);

    // Both kinds are driven through the base class, so the checks on code and data below serve
    // either of them.
    std::unique_ptr<BytesResponseHandler> handler(chunk ? new FileChunkResponseHandler : new BytesResponseHandler);
    const HTTPErrorSP error = handler->processResponse(_request, &reply, body);
    QCOMPARE(error ? error->code() : 0, code);
    // A rejected block leaves nothing that could be written into the file.
    QCOMPARE(handler->responseData(), error ? QByteArray() : body);
    // The cast holds because the same flag chose the class above. The range is checked only after
    // success, when it must span exactly the body: 7 - 4 + 1 = 4.
    if (chunk && !error) {
        auto *chunkHandler = static_cast<FileChunkResponseHandler *>(handler.get());
        QTEST(chunkHandler->rangeStart(), "rangeStart");
        QCOMPARE(chunkHandler->rangeEnd() - chunkHandler->rangeStart() + 1, qint64(body.size()));
    }
}

// The order of the three steps counts: the broken body comes first, while the cache has nothing
// for this URL, the good one then fills the entry, and the last step reads it. The reply is null
// throughout, so the handler has to manage with the request and the body.
void TestResponseHandlers::image()
{
    const QString url = _request->url();
    ImageResponseHandler broken;
    const HTTPErrorSP error = broken.processResponse(_request, nullptr, QByteArray("not an image"));
    QVERIFY(error);
    QCOMPARE(error->code(), -2);
    QCOMPARE(error->message(), QStringLiteral("invalid image"));
    // A failed decode must not leave an entry, or later requests for the URL would be answered
    // with it.
    QVERIFY(!HTTPCache::sharedInstance()->hasPixmap(url));

    ImageResponseHandler decoded;
    QVERIFY(!decoded.processResponse(_request, nullptr, pngBytes(16, 8)));
    QCOMPARE(decoded.pixmap().size(), QSize(16, 8));
    QVERIFY(HTTPCache::sharedInstance()->hasPixmap(url));

    // An answer from the pixmap cache is taken as it is.
    ImageResponseHandler fromMemory;
    // The body parameter takes a QVariant, so it can hold a ready pixmap instead of encoded bytes.
    QVERIFY(!fromMemory.processResponse(_request, nullptr, QVariant::fromValue(HTTPCache::sharedInstance()->pixmap(url))));
    QCOMPARE(fromMemory.pixmap().size(), QSize(16, 8));
}

// A side of 8192 is the largest accepted, and width and height are each tried one pixel beyond it.
// The other side is 1 there, so it is the length of a side and not the number of pixels that is
// refused.
void TestResponseHandlers::imagesAreBoundedBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid: refused as too large
    QTest::addColumn<QString>("message");
    QTest::newRow("8192 wide") << pngBytes(8192, 1) << QSize(8192, 1) << QString();
    QTest::newRow("8193 wide") << pngBytes(8193, 1) << QSize() << QStringLiteral("image too large: 8193x1");
    QTest::newRow("8193 tall") << pngBytes(1, 8193) << QSize() << QStringLiteral("image too large: 1x8193");
    // Decoding it would ask for 400 MB.
    QTest::newRow("a header claiming 10000 x 10000") << bmpClaiming(10000, 10000) << QSize()
                                                     << QStringLiteral("image too large: 10000x10000");
}

void TestResponseHandlers::imagesAreBoundedBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    // The row's name gives each row its own URL, so a picture cached by one can't upset the
    // hasPixmap check of another.
    const HTTPRequestSP request = HTTPRequestSP::create(QStringLiteral("http://h/%1").arg(QTest::currentDataTag()), nullptr);
    // Must be set before the call that warns. It also works as a check, since QtTest fails the row
    // if the expected warning never comes.
    if (!size.isValid())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("was not decoded: larger than 8192")));
    ImageResponseHandler handler;
    const HTTPErrorSP error = handler.processResponse(request, nullptr, bytes);
    if (size.isValid()) {
        QVERIFY(!error);
        QCOMPARE(handler.pixmap().size(), size);
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->code(), int(HTTPErrorImageTooLarge));
    QTEST(error->message(), "message");
    // Nothing may remain of a refused picture, neither in the handler nor in the cache.
    QVERIFY(handler.pixmap().isNull());
    QVERIFY(!HTTPCache::sharedInstance()->hasPixmap(request->url()));
}

// QPixmap needs a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestResponseHandlers)
#include "tst_responsehandlers.moc"
