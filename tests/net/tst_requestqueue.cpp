/*
 * Drives requests through the shared request queue to an HTTP server in the same process, then
 * checks both ends: the events the request's owner received and the bytes, calls and aborts the
 * server saw. Replies marked held stay unanswered until a test releases them, which is how a call
 * is kept in flight while a second one joins it, waits behind it or is cancelled. init() builds a
 * new server, queue and session for each row, in that order, and cleanup() removes them or their
 * settings. A test that changes a network setting must rebuild the queue afterwards with
 * resetQueue().
 */
#include "AppSettings.h"
#include "AuthValue.h"
#include "BytesResponseHandler.h"
#include "ConnectionCounter.h"
#include "CryptoInitializer.h"
#include "FakeSession.h"
#include "HTTPCache.h"
#include "HTTPRequestQueue.h"
#include "JSONResponseHandler.h"
#include "LogCapture.h"
#include "LoggingRestClient.h"
#include "NetTestEnvironment.h"
#include "RequestRecorder.h"
#include "TestHttpServer.h"
#include "TransferConnection.h"
#include "TransferReply.h"

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The exact text expected when a connection fails. failures() also uses it the other way round: a
// row that expects Qt's own text requires a message different from this one.
const QString kConnectionFailed = QStringLiteral("连接服务器失败，请检查网络设置！");

// A loopback port that refuses every connection for as long as this lives: bound, never
// listening, and not shared, so no other test on the machine can take it meanwhile (a port
// of a closed listener could be bound by anyone before the request reached it).
class RefusingPort
{
public:
    // Port 0 lets the system choose a free port, which port() then reads back from the bound
    // socket.
    RefusingPort() { _socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }
    quint16 port() const { return _socket.localPort(); }

private:
    QTcpSocket _socket;
};

} // namespace

// Lets a CannedResponse travel through a test data column, which stores its values as QVariant.
// The macro specialises a template of Qt and has to stand at global scope, so the unnamed
// namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(CannedResponse)

namespace {

// Hands the handler over to a shared pointer inside the request, so the caller must not delete it.
// Tests read results back through request->responseHandler, and therefore keep the request until
// they have looked.
HTTPRequestSP withHandler(const HTTPRequestSP &request, HTTPResponseHandler *handler)
{
    request->responseHandler = HTTPResponseHandlerSP(handler);
    return request;
}

} // namespace

// The queue and the loader against an in-process server whose replies are shaped by hand.
class TestRequestQueue : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each data row, not once for a whole test function,
    // so a row starts with its own server, queue and session. The matching _data function has
    // already run by then, which is why rows cannot name the port of the server they will get.
    void init();
    void cleanup();

    void headersOnTheWire_data();
    void headersOnTheWire();
    void authOnlyForServerHosts_data();
    void authOnlyForServerHosts();
    void joinOfIdenticalCalls_data();
    void joinOfIdenticalCalls();
    void getFromFinishSlotMakesNewCall();
    void eachOfTwoPostsStaysCancellable();
    void transferLimit_data();
    void transferLimit();
    void blocksTakeTheApplicationsProxy_data();
    void blocksTakeTheApplicationsProxy();
    void cancel_data();
    void cancel();
    void cancelOneOfJoinedKeepsTheCall();
    void cancelRequestsOfDelegate();
    void destroyedOwnerReceivesNothing();
    void restClientRoundTrip();
    void failures_data();
    void failures();
    void silenceEndsACall_data();
    void silenceEndsACall();
    void emptyBodyReachesHandler();
    void repliesAreBounded_data();
    void repliesAreBounded();
    // A reply of many network reads arrives whole and in order.
    void largeReplyArrivesWhole_data();
    void largeReplyArrivesWhole();
    void bodyInPartsReachesItsHandler_data();
    void bodyInPartsReachesItsHandler();
    void blockRepliesAreBoundedByTheirRange_data();
    void blockRepliesAreBoundedByTheirRange();
    void onlyHttpIsSpoken_data();
    void onlyHttpIsSpoken();
    void nonsenseLengthOnABodylessReply_data();
    void nonsenseLengthOnABodylessReply();
    void cacheAnswers_data();
    void cacheAnswers();
    void notModified_data();
    void notModified();
    void forcedLogout_data();
    void forcedLogout();
    void forcedLogoutMayReplaceTheQueue();
    void queueServesOnlyItsOwnThread();
    void destroyedClientBringsNoQueueBack();

private:
    // Replaces the shared queue by one built after the settings were written. Tests that lower a
    // bound or a timeout call this after the setter.
    void resetQueue(int transferMax);
    // Looked up at each use, because resetQueue() and some tests replace the instance and a stored
    // pointer would dangle.
    HTTPRequestQueue *queue() { return HTTPRequestQueue::sharedInstance(); }

    // Members are constructed in this order and destroyed in reverse, so the environment is set up
    // before the other members and outlives them.
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    std::unique_ptr<TestHttpServer> _server;
    FakeSession _session;
    // Lives as long as the test object, so its port goes on refusing through all rows that name
    // it.
    RefusingPort _refusing;
};

void TestRequestQueue::init()
{
    // The previous server goes only once the new one listens, so two tests never share a
    // port: a request Qt sends late for one (it resends an idempotent request itself) never
    // reaches the next one's server.
    auto server = std::make_unique<TestHttpServer>();
    QVERIFY(server->listen());
    _server = std::move(server);
    // The host setting has to follow the swap of servers, since the new one listens on another
    // port; paths without a host are resolved against it.
    gAppSetServerHost(_server->host());
    resetQueue(3);
    // Assigning a fresh value clears the prompt count and the hook left by the row before. The
    // object keeps its address, so the pointer given to install() here is the one cleanup() hands
    // to uninstall().
    _session = FakeSession();
    ForcedLogoutHandler::install(&_session);
}

// Runs after a failed row too, so a bound of 64 KiB or a timeout of one second set by one test
// does not reach the next. The transfer limit is not removed here because init() writes it again
// through resetQueue(3).
void TestRequestQueue::cleanup()
{
    AppSettings().remove(QStringLiteral("Network/MaxReplyBytes"));
    AppSettings().remove(QStringLiteral("Network/ReplyTimeoutSeconds"));
    ForcedLogoutHandler::uninstall(&_session);
    HTTPRequestQueue::setSharedInstance(nullptr);
}

void TestRequestQueue::resetQueue(int transferMax)
{
    // The setting is written first, so the queue constructed on the next line finds it in place.
    // transferLimit() relies on this order when it reads maxRunningTransfers() right after the
    // call.
    gAppSetMaxTransferCount(transferMax);
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
}

void TestRequestQueue::headersOnTheWire_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("transfer"); // a file block, sent over a transfer connection
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("own"); // a transfer's question, sent over a transfer connection
    // The order counts, not only the names: headersOnTheWire() compares the sequence as received.
    // The request's own X-Alpha and X-Zulu come first, and a stored ETag adds If-None-Match at the
    // very end.
    const QStringList fixed{"X-Alpha", "X-Zulu", "User-Agent", "Content-Type", "CLIENT_VERSION_CODE", "API",
                            "Accept-Encoding", "Auth", "Date"};
    QTest::newRow("REST call") << 0 << fixed << false << "GET" << false;
    QTest::newRow("revalidation with a stored ETag") << (2 | 16) << (fixed + QStringList{"If-None-Match"}) << false
                                                     << "GET" << false;
    QTest::newRow("block download") << 8 << fixed << true << "GET" << false;
    QTest::newRow("block upload") << 8 << fixed << true << "POST" << false;
    QTest::newRow("a transfer's question") << 8 << fixed << false << "GET" << true;
}

// Sends one request over the route the row selects and compares what arrived with the expected
// header order, the fixed values, an Auth value computed anew and the body. The rows over Qt's
// network manager and over transfer connections share these checks, so both routes must put the
// same headers on the wire.
void TestRequestQueue::headersOnTheWire()
{
    QFETCH(int, policy);
    QFETCH(QStringList, expected);
    QFETCH(bool, transfer);
    QFETCH(QString, method);
    // Policy and method are part of the path, so the cache entry made for the revalidating row,
    // /pda/1001/contact/18/GET, belongs to no other row.
    const QString path = QStringLiteral("/pda/1001/contact/%1/%2").arg(policy).arg(method);
    const QString key = HTTPCache::keyForUrl(_server->url(path));
    // Revalidation needs two files under one key: the cached body and, in the etag directory, the
    // tag to send. The QFile goes out of scope with this block, which closes it and flushes the
    // tag before the request starts.
    if (policy & 16) {
        HTTPCache::sharedInstance()->storeData("{\"result\":200}", key);
        QFile etag(HTTPCache::sharedInstance()->cacheDir() + QStringLiteral("/etag/") + key);
        QVERIFY(etag.open(QIODevice::WriteOnly));
        etag.write("\"v1\"");
    }

    RequestRecorder owner;
    const HTTPRequestSP request = owner.request(path, method);
    request->setCachePolicy(policy);
    request->setTransfer(transfer);
    QFETCH(bool, own);
    request->setOwnConnection(own);
    // Bytes of every value, as a block holds them.
    QByteArray body;
    // 31 is odd, so i * 31 runs through all 256 byte values in each stretch of 256 bytes. The 2
    // MiB therefore contain zero bytes and line breaks, which a route treating the body as text
    // would cut or change.
    for (int i = 0; i < 2 * 1024 * 1024; ++i)
        body.append(char(i * 31));
    if (method == QLatin1String("POST"))
        request->setBody(body);
    // Set out of order on purpose: X-Zulu goes in before X-Alpha but must arrive after it. The
    // Content-Type given here must lose to the client's own JSON type, as checked below.
    request->setRawHeader(QStringLiteral("X-Zulu"), QStringLiteral("z"));
    request->setRawHeader(QStringLiteral("Content-Type"), QStringLiteral("text/plain"));
    request->setRawHeader(QStringLiteral("X-Alpha"), QStringLiteral("a"));
    request->start();
    QTRY_COMPARE(owner.count(QStringLiteral("finish")), 1);

    const CapturedRequest wire = _server->requests().first();
    QStringList ours;
    // Names outside the expected list, such as those the HTTP stack adds itself, are passed over.
    // What remains keeps its order and its repeats, so a missing, doubled or misplaced header
    // makes the comparison fail.
    for (const QByteArray &name : wire.headerNames()) {
        if (expected.contains(QString::fromLatin1(name)))
            ours.append(QString::fromLatin1(name));
    }
    QCOMPARE(ours, expected);
    QCOMPARE(wire.header("Content-Type"), QByteArray("application/json;charset=utf-8"));
    QCOMPARE(wire.header("User-Agent"), QByteArray("shuxia-client/PC"));
    QCOMPARE(wire.header("CLIENT_VERSION_CODE"), QByteArray("182"));
    QCOMPARE(wire.header("API"), QByteArray("10"));
    QCOMPARE(wire.header("Accept-Encoding"), QByteArray("*"));
    const QString date = QString::fromUtf8(wire.header("Date"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(date).hasMatch());
    // The value depends on the moment of sending, so it cannot be a constant. It is computed again
    // from the path and from the Date the client really sent, which also proves that both headers
    // were made from the same time text.
    QCOMPARE(wire.header("Auth"), generateAuthValue(path, QStringLiteral("demo"), QStringLiteral("demo123"),
                                                     QStringLiteral("1"), date));
    if (policy & 16)
        QCOMPARE(wire.header("If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(wire.method, method.toLatin1());
    QCOMPARE(wire.target, path.toLatin1());
    // libcurl adds "Expect: 100-continue" to large uploads by itself and then waits for an interim
    // answer. The 2 MiB POST is big enough to bring that out, so the header must have been
    // switched off.
    QVERIFY(!wire.hasHeader("Expect"));
    QVERIFY(wire.body == (method == QLatin1String("POST") ? body : QByteArray()));
}

// The rows separate two reasons for sending Auth: the host is the configured one, or the request
// is a transfer. An ordinary request to another host must go out without it.
void TestRequestQueue::authOnlyForServerHosts_data()
{
    QTest::addColumn<bool>("otherHost");
    QTest::addColumn<bool>("transfer");
    QTest::addColumn<bool>("auth");
    QTest::newRow("configured server") << false << false << true;
    QTest::newRow("another host") << true << false << false;
    QTest::newRow("a block URL the server named") << true << true << true;
}

void TestRequestQueue::authOnlyForServerHosts()
{
    QFETCH(bool, otherHost);
    QFETCH(bool, transfer);
    // "localhost" reaches the same in-process server under a host name other than the configured
    // one, so the headers of a request to a foreign host can be inspected without a second server.
    const QString url = otherHost ? QStringLiteral("http://localhost:%1/photo.png").arg(_server->port())
                                  : _server->url(QStringLiteral("/photo.png"));
    RequestRecorder owner;
    const HTTPRequestSP request = owner.request(url);
    request->setTransfer(transfer);
    request->start();
    QTRY_COMPARE(owner.count(QStringLiteral("finish")), 1);
    QTEST(_server->requests().first().hasHeader("Auth"), "auth");
}

// The last column is the number of calls the server must see: 1 when the second request joins the
// first, 2 when it goes out by itself. Only GETs may join, and only when their own headers agree,
// with names compared without regard to case.
void TestRequestQueue::joinOfIdenticalCalls_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("firstHeaders"); // "Name: value" each
    QTest::addColumn<QStringList>("secondHeaders");
    QTest::addColumn<int>("calls");
    const QStringList none;
    const QStringList head{"Range: bytes=0-9"};
    QTest::newRow("GET joins GET") << "GET" << "GET" << none << none << 1;
    QTest::newRow("POST after POST") << "POST" << "POST" << none << none << 2;
    QTest::newRow("PUT after PUT") << "PUT" << "PUT" << none << none << 2;
    QTest::newRow("DELETE after DELETE") << "DELETE" << "DELETE" << none << none << 2;
    QTest::newRow("DELETE while the GET loads") << "GET" << "DELETE" << none << none << 2;
    QTest::newRow("GET while the DELETE runs") << "DELETE" << "GET" << none << none << 2;
    QTest::newRow("GETs of one Range join") << "GET" << "GET" << head << head << 1;
    QTest::newRow("GETs of different Ranges") << "GET" << "GET" << head << QStringList{"Range: bytes=10-19"} << 2;
    QTest::newRow("GET with a Range, GET without") << "GET" << "GET" << head << none << 2;
    QTest::newRow("GETs with different own headers") << "GET" << "GET" << QStringList{"X-View: list"}
                                                     << QStringList{"X-View: grid"} << 2;
    QTest::newRow("header names differ in case only") << "GET" << "GET" << head << QStringList{"range: bytes=0-9"}
                                                      << 1;
}

// Starts two requests for one URL while the server holds its reply, so the first is certainly
// still running when the second starts. Whether they shared a call or not, each owner must get its
// own start and finish, and each handler its own parsed copy of the reply.
void TestRequestQueue::joinOfIdenticalCalls()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, firstHeaders);
    QFETCH(QStringList, secondHeaders);
    QFETCH(int, calls);
    _server->setResponse("/pda/shared", CannedResponse::json("{\"result\":200,\"n\":7}").held());

    RequestRecorder ownerA, ownerB;
    const HTTPRequestSP a = withHandler(ownerA.request(QStringLiteral("/pda/shared"), first), new JSONResponseHandler);
    const HTTPRequestSP b = withHandler(ownerB.request(QStringLiteral("/pda/shared"), second), new JSONResponseHandler);
    const auto setHeaders = [](const HTTPRequestSP &request, const QStringList &headers) {
        // Splits at the first colon only: "Range: bytes=0-9" gives the name "Range" and, once
        // trimmed, the value "bytes=0-9". Further colons would stay in the value.
        for (const QString &header : headers)
            request->setRawHeader(header.section(QLatin1Char(':'), 0, 0), header.section(QLatin1Char(':'), 1).trimmed());
    };
    setHeaders(a, firstHeaders);
    setHeaders(b, secondHeaders);
    QVERIFY(!a->start());
    // start() returns true when the request was taken care of without a call of its own, here by
    // joining the running one. cacheAnswers() sees the same result for an answer from the cache.
    QCOMPARE(b->start(), calls == 1);

    QTRY_COMPARE(_server->heldCount(), calls);
    _server->releaseAll();
    QTRY_COMPARE(ownerA.outcomes(), QStringList({"start", "finish"}));
    QTRY_COMPARE(ownerB.outcomes(), QStringList({"start", "finish"}));
    QCOMPARE(_server->requestCount(), calls);
    // The owner of a joined request is told about its own request object, not about the one that
    // opened the call.
    QCOMPARE(ownerB.events().last().request, b);
    for (const HTTPRequestSP &request : {a, b})
        QCOMPARE(qobject_cast<JSONResponseHandler *>(request->responseHandler.data())->json().toMap().value("n").toInt(), 7);
    // Traced for the two Ranges: the first call yields "Range: bytes=0-9" twice, once for each
    // listed header of that name, and the second "Range: bytes=10-19" twice. Without repeats and
    // sorted, these are the two lines the row listed. Headers merged or swapped for a shared value
    // would leave a line missing.
    if (calls == 2) {
        QCOMPARE(_server->requests().last().method, second.toLatin1());
        // Each call went out with its own headers.
        QStringList sent;
        for (const CapturedRequest &wire : _server->requests()) {
            for (const QString &header : firstHeaders + secondHeaders) {
                const QByteArray name = header.section(QLatin1Char(':'), 0, 0).toLatin1();
                if (wire.hasHeader(name))
                    sent.append(QString::fromLatin1(name + ": " + wire.header(name)));
            }
        }
        sent.removeDuplicates();
        sent.sort();
        QStringList expected = firstHeaders + secondHeaders;
        expected.removeDuplicates();
        expected.sort();
        QCOMPARE(sent, expected);
    }
}

// When the owner hears of the end, the finished call must already be closed to joiners. Otherwise
// the follow-up GET of the same URL would attach itself to a call that has nothing more to
// deliver; start() must return false and the server must see two requests.
void TestRequestQueue::getFromFinishSlotMakesNewCall()
{
    RequestRecorder owner, follower;
    // Declared outside the slot so that the test still holds the request after the slot has
    // returned.
    HTTPRequestSP followUp;
    connect(owner.delegate(), &HTTPRequestDelegate::requestDidFinishLoad, this, [&] {
        followUp = follower.request(QStringLiteral("/pda/again"));
        QVERIFY(!followUp->start());
    });
    owner.request(QStringLiteral("/pda/again"))->start();
    QTRY_COMPARE(follower.outcomes(), QStringList({"start", "finish"}));
    QCOMPARE(_server->requestCount(), 2);
}

// Two POSTs to one URL never join, so the queue has to keep them apart although method and URL are
// equal. The test ends the first and then cancels the second, which works only if the bookkeeping
// identifies a call by more than its URL.
void TestRequestQueue::eachOfTwoPostsStaysCancellable()
{
    _server->setResponse("/pda/post", CannedResponse::json("{\"result\":200}").held());
    RequestRecorder owner;
    const HTTPRequestSP first = owner.request(QStringLiteral("/pda/post"), QStringLiteral("POST"));
    const HTTPRequestSP second = owner.request(QStringLiteral("/pda/post"), QStringLiteral("POST"));
    first->start();
    second->start();
    QTRY_COMPARE(_server->heldCount(), 2);
    _server->releaseOne();
    QTRY_COMPARE(owner.count(QStringLiteral("finish")), 1);

    // The first call's end must not have taken the second's entry with it.
    second->cancel(false);
    // Compared without waiting: a cancel is reported to the owner before cancel() returns. The
    // server hears of it over the socket, hence the wait for the abort on the next line.
    QCOMPARE(owner.outcomes(), QStringList({"start", "start", "finish", "cancel"}));
    QTRY_COMPARE(_server->abortedCount(), 1);
}

// A setting below 1 counts as 1. With a limit of zero no block would ever leave the queue.
void TestRequestQueue::transferLimit_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("limit");
    QTest::newRow("Transfer/Max 2") << 2 << 2;
    QTest::newRow("Transfer/Max 0") << 0 << 1;
    QTest::newRow("Transfer/Max negative") << -3 << 1;
}

// Starts two blocks more than the limit allows and follows them to the end. With limit 2: four
// blocks start, two are held by the server and two wait. Cancelling the last leaves one waiting,
// releasing one lets that go out, and in the end three have finished and one was cancelled. The
// server has then seen three blocks and one REST call, which is limit + 1 + 1.
void TestRequestQueue::transferLimit()
{
    QFETCH(int, setting);
    QFETCH(int, limit);
    resetQueue(setting);
    QCOMPARE(queue()->maxRunningTransfers(), limit);
    _server->setResponse("/block", CannedResponse().held());

    RequestRecorder owner;
    QList<HTTPRequestSP> blocks;
    for (int file = 0; file < limit + 2; ++file) {
        // Each block names another file, so no two are identical GETs that could share a call and
        // upset the count.
        const HTTPRequestSP block = owner.request(_server->url(QStringLiteral("/block?file_id=%1&block_num=0").arg(file)));
        block->setTransfer(true);
        block->setCachePolicy(8);
        block->responseHandler = HTTPResponseHandlerSP(new BytesResponseHandler);
        block->start();
        blocks.append(block);
    }
    QTRY_COMPARE(_server->heldCount(), limit);
    QCOMPARE(queue()->waitingTransferCount(), 2);

    // REST calls are never held back by transfers.
    RequestRecorder restOwner;
    restOwner.request(QStringLiteral("/pda/rest"))->start();
    QTRY_COMPARE(restOwner.count(QStringLiteral("finish")), 1);
    QCOMPARE(queue()->runningTransferCount(), limit);

    // A waiting block that is cancelled never goes out.
    blocks.last()->cancel(false);
    QCOMPARE(queue()->waitingTransferCount(), 1);

    _server->releaseOne();
    // The count returns to the limit instead of staying one below it, because the finished block's
    // place is taken by the waiting one. Its request has to reach the server before the queue's
    // waiting count is read.
    QTRY_COMPARE(_server->heldCount(), limit);
    QCOMPARE(queue()->waitingTransferCount(), 0);
    _server->releaseAll();
    QTRY_COMPARE(owner.count(QStringLiteral("finish")), limit + 1);
    QCOMPARE(owner.count(QStringLiteral("cancel")), 1);
    QCOMPARE(_server->requestCount(), limit + 1 + 1);
    QCOMPARE(queue()->runningTransferCount(), 0);
}

// Where no proxy is configured the proxy address only tells the test to keep the server of init();
// the request then has to go straight to it.
void TestRequestQueue::blocksTakeTheApplicationsProxy_data()
{
    QTest::addColumn<bool>("proxied");
    QTest::addColumn<QString>("proxyAddress");
    QTest::newRow("the configured proxy") << true << QStringLiteral("127.0.0.1");
    QTest::newRow("the configured proxy, named by an IPv6 address") << true << QStringLiteral("::1");
    QTest::newRow("none configured: the environment's is not taken") << false << QStringLiteral("127.0.0.1");
}

// File blocks leave Qt's network manager but still go where its proxy settings say.
void TestRequestQueue::blocksTakeTheApplicationsProxy()
{
    QFETCH(bool, proxied);
    QFETCH(QString, proxyAddress);
    // Replaces the server from init() by one on the IPv6 loopback address. The request below
    // carries a full URL, so the configured server host does not come into it.
    if (QHostAddress(proxyAddress) != QHostAddress(QHostAddress::LocalHost)) {
        // The proxy listens where its address says.
        _server = std::make_unique<TestHttpServer>();
        QVERIFY(_server->listen(0, QHostAddress(proxyAddress)));
    }
    const QByteArray environmentProxy = qgetenv("http_proxy");
    // A guard, because a failing QCOMPARE returns from the function at once. The application proxy
    // and the environment belong to the whole process and would otherwise reach the following
    // tests.
    const auto restore = qScopeGuard([&] {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        qputenv("http_proxy", environmentProxy);
    });
    QString url;
    if (proxied) {
        // A name only the proxy answers (Qt never sends loopback traffic through a proxy).
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyAddress,
                                                         _server->port(), QStringLiteral("u"), QStringLiteral("p")));
        url = QStringLiteral("http://proxy-test.invalid/block?block_num=0");
    } else {
        // libcurl reads http_proxy from the environment unless told otherwise. Pointing it at a
        // port that refuses connections turns a wrongly taken proxy into a failed request.
        qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(_refusing.port()).toLatin1());
        url = _server->url(QStringLiteral("/block?block_num=0"));
    }
    RequestRecorder owner;
    const HTTPRequestSP request = owner.request(url);
    request->setTransfer(true);
    request->start();
    QTRY_COMPARE(owner.outcomes(), QStringList({"start", "finish"}));
    const CapturedRequest wire = _server->requests().first();
    // A client speaking to an HTTP proxy puts the full URL in the request line, and only the path
    // and query when it speaks to the server itself. The target therefore shows which way the
    // block went. The credentials must arrive as Basic authentication, the base64 form of "u:p".
    QCOMPARE(wire.target, proxied ? url.toLatin1() : QByteArray("/block?block_num=0"));
    QCOMPARE(wire.header("Proxy-Authorization"), proxied ? QByteArray("Basic ") + QByteArray("u:p").toBase64()
                                                         : QByteArray());
}

// A silent cancel leaves the owner with "start" alone, a loud one adds "cancel". The call must end
// on the wire in either case, and on either kind of connection.
void TestRequestQueue::cancel_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<bool>("transfer");
    QTest::addColumn<bool>("own"); // a transfer's question, sent over a transfer connection
    QTest::newRow("loud") << false << QStringList({"start", "cancel"}) << false << false;
    QTest::newRow("silent") << true << QStringList({"start"}) << false << false;
    QTest::newRow("a block, loud") << false << QStringList({"start", "cancel"}) << true << false;
    QTest::newRow("a block, silent") << true << QStringList({"start"}) << true << false;
    QTest::newRow("a transfer's question, loud") << false << QStringList({"start", "cancel"}) << false << true;
}

// Cancels a call the server is still holding. isLoading() must be false as soon as cancel()
// returns, while the abort takes a moment to reach the server.
void TestRequestQueue::cancel()
{
    QFETCH(bool, silent);
    QFETCH(bool, transfer);
    _server->setResponse("/pda/slow", CannedResponse::json("{\"result\":200}").held());
    RequestRecorder owner;
    QFETCH(bool, own);
    const HTTPRequestSP request = owner.request(QStringLiteral("/pda/slow?block_num=0"));
    request->setTransfer(transfer);
    request->setOwnConnection(own);
    request->start();
    QTRY_COMPARE(_server->heldCount(), 1);

    request->cancel(silent);
    QVERIFY(!request->isLoading());
    QTRY_COMPARE(_server->abortedCount(), 1); // the reply was aborted on the wire
    // The held reply is let go after the abort, and 20 ms of event processing give a late finish
    // or fail the chance to show up in the outcomes, where it would break the comparison.
    _server->releaseAll();
    QTest::qWait(20);
    QTEST(owner.outcomes(), "outcomes");

    request->cancel(false); // no longer held by any loader: nothing happens
    QTEST(owner.outcomes(), "outcomes");
}

// The request that leaves is the one that opened the call, the harder case: the call has to live
// on for the joiner alone. The second owner gets its finish, and the server sees no abort.
void TestRequestQueue::cancelOneOfJoinedKeepsTheCall()
{
    _server->setResponse("/pda/shared", CannedResponse::json("{\"result\":200}").held());
    RequestRecorder ownerA, ownerB;
    const HTTPRequestSP a = ownerA.request(QStringLiteral("/pda/shared"));
    a->setBody("body of the first");
    a->start();
    ownerB.request(QStringLiteral("/pda/shared"))->start();
    QTRY_COMPARE(_server->heldCount(), 1);

    a->cancel(false);
    _server->releaseAll();
    QTRY_COMPARE(ownerB.outcomes(), QStringList({"start", "finish"}));
    QCOMPARE(ownerA.outcomes(), QStringList({"start", "cancel"}));
    QCOMPARE(_server->abortedCount(), 0);
}

// Four requests make three calls, because both owners' GETs of /pda/shared are joined. Cancelling
// by delegate must take one owner out of the shared call, end the POST nobody else wants, and
// leave the block running.
void TestRequestQueue::cancelRequestsOfDelegate()
{
    _server->setResponse("/pda/shared", CannedResponse::json("{\"result\":200}").held());
    _server->setResponse("/pda/post", CannedResponse::json("{\"result\":200}").held());
    _server->setResponse("/block", CannedResponse().held());
    RequestRecorder gone, stays;
    gone.request(QStringLiteral("/pda/shared"))->start();
    gone.request(QStringLiteral("/pda/post"), QStringLiteral("POST"))->start();
    const HTTPRequestSP block = gone.request(_server->url(QStringLiteral("/block?file_id=1&block_num=0")));
    block->setTransfer(true);
    block->start();
    stays.request(QStringLiteral("/pda/shared"))->start();
    QTRY_COMPARE(_server->heldCount(), 3);

    queue()->cancelRequestsOfDelegate(gone.delegate());
    QCOMPARE(gone.count(QStringLiteral("cancel")), 2); // the GET and the POST
    QTRY_COMPARE(_server->abortedCount(), 1);          // the POST; the shared GET goes on for the other owner
    QVERIFY(block->isLoading());                       // block transfers are not searched
    _server->releaseAll();
    QTRY_COMPARE(stays.outcomes(), QStringList({"start", "finish"}));
    // The one finish belongs to the block, which the cancel passed over; the cancelled GET and
    // POST report nothing more when the replies are released.
    QTRY_COMPARE(gone.count(QStringLiteral("finish")), 1);
    QCOMPARE(gone.events().last().request, block);
    QCOMPARE(queue()->runningTransferCount(), 0);
}

// Covers both ways an owner can vanish. A REST client cancels its calls when it is destroyed; a
// bare delegate does not, so its call runs to the end and has no one to report to.
void TestRequestQueue::destroyedOwnerReceivesNothing()
{
    _server->setResponse("/pda/slow", CannedResponse::json("{\"result\":200}").held());

    // A REST client destroyed with its call in flight: the call is cancelled.
    QStringList log;
    auto client = std::make_unique<LoggingRestClient>(&log);
    client->call(QStringLiteral("/pda/slow"), gHTTPMethodGet)->start();
    QTRY_COMPARE(_server->heldCount(), 1);
    client.reset();
    QTRY_COMPARE(_server->abortedCount(), 1);

    // A bare delegate destroyed before the reply: the request completes unheard and is released.
    auto owner = std::make_unique<RequestRecorder>();
    // The scope below drops the test's own reference, so the weak pointer turns null exactly when
    // the queue lets go of the request. If it never does, the wait times out.
    QWeakPointer<HTTPRequest> released;
    {
        const HTTPRequestSP request = owner->request(QStringLiteral("/pda/slow"));
        released = request;
        request->start();
    }
    // Two, because the first call still counts as held although the client has aborted it.
    QTRY_COMPARE(_server->heldCount(), 2);
    owner.reset();
    _server->releaseAll();
    QTRY_VERIFY(released.isNull());
    QCOMPARE(log, QStringList({"start"}));
}

// Follows a POST and a DELETE through the REST client, from the map given as its body to the
// logged outcome. The canned paths contain 1001, so the calls reach them only if userKey() returns
// that.
void TestRequestQueue::restClientRoundTrip()
{
    _server->setResponse("/pda/1001/folder", CannedResponse::json("{\"result\":200,\"id\":1234567890123456789}"));
    _server->setResponse("/pda/1001/broken", CannedResponse::json("{\"result\":4001,\"message\":\"名称重复\"}"));
    QStringList log;
    LoggingRestClient client(&log);
    const QString folder = QStringLiteral("/pda/%1/folder").arg(BaseRestClient::userKey());
    client.call(folder, gHTTPMethodPost, {{QStringLiteral("name"), QStringLiteral("新建 \"x\"")}}, 5)->start();
    QTRY_COMPARE(log, QStringList({"start", "finish 5"}));
    // The id is larger than 2^53, from where a double cannot hold each integer. Parsed through a
    // double it would come back as 1234567890123456768; the test demands the exact digits.
    QCOMPARE(client.lastReply().value(QStringLiteral("id")).toLongLong(), 1234567890123456789LL);
    const CapturedRequest wire = _server->requests().first();
    QCOMPARE(wire.method, QByteArray("POST"));
    // The body is compact JSON in UTF-8: the quotes inside the name are escaped, and the Chinese
    // characters are sent as they are.
    QCOMPARE(wire.body, QByteArray("{\"name\":\"新建 \\\"x\\\"\"}"));

    client.call(QStringLiteral("/pda/%1/broken").arg(BaseRestClient::userKey()), gHTTPMethodDelete)->start();
    // Four lines in total: start and finish of the POST, then start and fail of the DELETE. The
    // failure carries the server's own result code and message, not an HTTP error.
    QTRY_COMPARE(log.size(), 4);
    QCOMPARE(log.last(), QStringLiteral("fail 4001 名称重复"));
    QVERIFY(!HTTPCache::sharedInstance()->isValid(HTTPCache::keyForUrl(_server->url(folder)), 604800));
}

// Every row must end in "start" and "fail". The rows differ in where the failure arises: in the
// connection, in the HTTP status, in the "result" of a JSON reply that arrived normally, or in a
// body that does not parse.
void TestRequestQueue::failures_data()
{
    QTest::addColumn<QString>("url"); // "%1" is the server's port
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // empty: Qt's own text
    QTest::addColumn<int>("calls"); // -1: not counted
    QTest::addColumn<bool>("transport"); // reported by Qt, logged by the loader

    // Accepted and then closed without a byte of reply, unlike the refused port, where there is no
    // connection at all.
    CannedResponse closed;
    closed.closeWithoutReply = true;
    CannedResponse unauthorized = CannedResponse::json("{}");
    unauthorized.status = 401;
    CannedResponse html;
    html.body = "<html>busy</html>";

    QTest::addColumn<bool>("transfer"); // a file block, sent over a transfer connection

    // The port stays a placeholder because this function runs before init() has built the row's
    // server; failures() fills it in. The refusing port exists already and is put in at once.
    const QString serverUrl = QStringLiteral("http://127.0.0.1:%1/pda/x");
    // File blocks fail with the same codes and texts as calls through Qt.
    for (const bool transfer : {false, true}) {
        // Returns a pointer because an auto return type would drop the reference that newRow()
        // gives and try to copy the row, which cannot be copied.
        const auto row = [transfer](const char *name) {
            return &QTest::newRow(qPrintable(QLatin1String(transfer ? "block: " : "") + QLatin1String(name)));
        };
        *row("connection refused") << QStringLiteral("http://127.0.0.1:%1/pda/x").arg(_refusing.port())
                                   << CannedResponse() << 1 << kConnectionFailed << 0 << true << transfer;
        // Qt itself sends an idempotent request once more over a fresh connection.
        *row("closed without reply") << serverUrl << closed << 2 << kConnectionFailed << -1 << true << transfer;
        // Every status the server answers is named as the server's, whatever group Qt files
        // its code in; only a connection that failed is the network's.
        const QList<QPair<int, int>> statuses{{400, 302}, {403, 201}, {404, 203}, {409, 206},
                                              {410, 207}, {500, 401}, {503, 403}, {507, 499}};
        // Each pair is an HTTP status and the QNetworkReply error code the owner must get for it.
        // For example 404 gives code 203 and the "refused" text with 404 in it, while 503 gives
        // 403 and the "server error" text with 503. 507 has no code of its own in Qt and falls
        // under the general server error, 499.
        for (const auto &status : statuses) {
            CannedResponse answered = CannedResponse::json("{}");
            answered.status = status.first;
            const QString text = status.first >= 500 ? QStringLiteral("服务器出错（HTTP %1），请稍后再试！")
                                                     : QStringLiteral("服务器拒绝了请求（HTTP %1）");
            *row(qPrintable(QStringLiteral("HTTP %1").arg(status.first)))
                << serverUrl << answered << status.second << text.arg(status.first) << 1 << true << transfer;
        }
        *row("HTTP 401 keeps Qt's text") << serverUrl << unauthorized << 204 << QString() << 1 << true << transfer;
        *row("server error in JSON") << serverUrl << CannedResponse::json("{\"result\":4001,\"message\":\"m\"}")
                                     << 4001 << "m" << 1 << false << transfer;
        *row("body not JSON") << serverUrl << html << 1 << QStringLiteral("服务器异常，请稍后再试！") << 1 << false
                              << transfer;
    }
    // This address fails with its own code and never reaches the server. It has no "%1", so
    // failures() leaves it as it is.
    QTest::newRow("no URL") << QStringLiteral("HTTP://nowhere") << CannedResponse() << 1001 << "TODO" << 0 << false
                            << false;
}

// Compares code, message, log and number of calls for one kind of failure. File blocks run through
// the same checks with the transfer flag set, so the two routes cannot drift apart in what they
// tell the user.
void TestRequestQueue::failures()
{
    QFETCH(QString, url);
    QFETCH(CannedResponse, response);
    QFETCH(QString, message);
    _server->setDefaultResponse(response);

    RequestRecorder owner;
    if (url.contains(QLatin1String("%1")))
        url = url.arg(_server->port());
    const HTTPRequestSP request = withHandler(owner.request(url), new JSONResponseHandler);
    QFETCH(bool, transfer);
    request->setTransfer(transfer);
    // Has to exist before the request starts, or the loader's line could be missed.
    LogCapture log;
    request->start();
    QTRY_COMPARE(owner.outcomes(), QStringList({"start", "fail"}));
    QTEST(owner.lastError()->code(), "code");
    QFETCH(bool, transport);
    const QString logged = QStringLiteral("): QNetworkReply Error Code: %1").arg(owner.lastError()->code());
    // The loader logs exactly one line when the transport or the HTTP status failed. A reply that
    // arrived well and was rejected by its content must leave none, though its owner gets a
    // failure all the same.
    QCOMPARE(log.linesOf(QStringLiteral("HTTPRequestLoader::finished"), logged).size(), transport ? 1 : 0);
    // An empty column stands for a text that Qt words itself and that may change with its version.
    // It need only be present and differ from the connection text.
    if (message.isEmpty())
        QVERIFY(!owner.lastError()->message().isEmpty() && owner.lastError()->message() != kConnectionFailed);
    else
        QCOMPARE(owner.lastError()->message(), message);
    QVERIFY(!request->isLoading());
    QFETCH(int, calls);
    if (calls >= 0) {
        // Only this request's own are counted: a test elsewhere on the machine may knock on a
        // port it chose for its own server before this one took it.
        const QByteArray path = QUrl(url).path().toLatin1();
        const QList<CapturedRequest> received = _server->requests();
        const int own = int(std::count_if(received.cbegin(), received.cend(),
                                          [&](const CapturedRequest &wire) { return wire.target == path; }));
        QCOMPARE(own, calls);
    }
}

void TestRequestQueue::silenceEndsACall_data()
{
    QTest::addColumn<bool>("proxied");
    QTest::newRow("a server that never answers") << false;
    QTest::newRow("a proxy that never answers") << true;
}

// A server or proxy that takes the connection and never answers fails the call after the
// bound, with the text a closed port gets, instead of leaving its caller waiting for ever.
void TestRequestQueue::silenceEndsACall()
{
    QFETCH(bool, proxied);
    // One second keeps the test short. The queue is rebuilt after the setter, and cleanup()
    // removes the setting again.
    gAppSetReplyTimeoutSeconds(1);
    resetQueue(3);
    // Held and not released in this test: the connection is accepted, the request read, and
    // nothing comes back.
    _server->setDefaultResponse(CannedResponse::json("{}").held());
    const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
    QString url = _server->url(QStringLiteral("/pda/userinfo"));
    if (proxied) {
        // A name only the proxy answers (Qt never sends loopback traffic through a proxy).
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), _server->port()));
        url = QStringLiteral("http://proxy-test.invalid/pda/userinfo");
    }
    RequestRecorder owner;
    const HTTPRequestSP request = withHandler(owner.request(url), new JSONResponseHandler);
    request->start();
    // Waits until the request has arrived, so the failure that follows comes from the silence and
    // not from a connection that could not be made.
    QTRY_COMPARE_WITH_TIMEOUT(_server->heldCount(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(owner.outcomes(), QStringList({"start", "fail"}), 30000);
    QCOMPARE(owner.lastError()->message(), kConnectionFailed);
    QVERIFY(!request->isLoading());
}

// A reply without a body is a success, not an error: the handler must be served with empty data,
// and the request must be given a valid finish time.
void TestRequestQueue::emptyBodyReachesHandler()
{
    CannedResponse empty;
    empty.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    _server->setDefaultResponse(empty);
    RequestRecorder owner;
    const HTTPRequestSP request = withHandler(owner.request(QStringLiteral("/file")), new BytesResponseHandler);
    request->start();
    QTRY_COMPARE(owner.outcomes(), QStringList({"start", "finish"}));
    QVERIFY(qobject_cast<BytesResponseHandler *>(request->responseHandler.data())->responseData().isEmpty());
    QVERIFY(request->finishTime().isValid());
}

// The bound is 65536 bytes and a reply of exactly that size passes; 65537 is refused. Without a
// declared length the excess shows only while bytes arrive, so those rows send 262144 bytes. A
// file block of the same size passes, because its bound is the range it asks for.
void TestRequestQueue::repliesAreBounded_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("declared"); // "Content-Length" sent
    QTest::addColumn<bool>("block");    // a file block download
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("own"); // a transfer's question, sent over a transfer connection
    const int bound = 64 * 1024;
    QTest::newRow("at the bound") << bound << true << false << false << false;
    QTest::newRow("at the bound, length not declared") << bound << false << false << false << false;
    QTest::newRow("one byte over, declared") << bound + 1 << true << false << true << false;
    QTest::newRow("over, length not declared") << 4 * bound << false << false << true << false;
    QTest::newRow("a file block is not bounded by it") << 4 * bound << true << true << false << false;
    QTest::newRow("a transfer's question at the bound") << bound << true << false << false << true;
    QTest::newRow("a transfer's question, over, declared") << bound + 1 << true << false << true << true;
    QTest::newRow("a transfer's question, over, not declared") << 4 * bound << false << false << true << true;
}

void TestRequestQueue::repliesAreBounded()
{
    QFETCH(int, size);
    QFETCH(bool, declared);
    QFETCH(bool, block);
    QFETCH(bool, refused);
    gAppSetMaxReplyBytes(64 * 1024);
    resetQueue(3);
    CannedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    response.body = QByteArray(size, 'x');
    response.withoutLength = !declared;
    _server->setDefaultResponse(response);

    RequestRecorder owner;
    const HTTPRequestSP request = withHandler(owner.request(QStringLiteral("/blob")), new BytesResponseHandler);
    request->setTransfer(block);
    // A block states what it wants, here bytes 0 to 262143 for its 262144 bytes, and is measured
    // against that instead of the general bound.
    if (block)
        request->setRawHeader(QStringLiteral("Range"), QStringLiteral("bytes=0-%1").arg(size - 1));
    QFETCH(bool, own);
    request->setOwnConnection(own);
    // The rows ask for the same path, so none of them leaves a copy in the cache.
    request->setCachePolicy(HTTPRequest::CacheStoreNot);
    // Must come before the request starts. Qt Test also fails the row if the announced warning
    // never appears, so this asserts the warning as well as silencing it.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reply to .* is refused")));
    request->start();
    QTRY_COMPARE(owner.outcomes(), QStringList({"start", refused ? "fail" : "finish"}));
    if (refused) {
        QCOMPARE(owner.lastError()->code(), int(HTTPErrorReplyTooLarge));
        // The message names the configured bound, 64 * 1024 bytes written as 64K, not the size of
        // the reply.
        QCOMPARE(owner.lastError()->message(), QStringLiteral("服务器返回的数据超过 64K，已停止接收！"));
    } else {
        QCOMPARE(qobject_cast<BytesResponseHandler *>(request->responseHandler.data())->responseData().size(), size);
    }
    QVERIFY(!request->isLoading());
}

void TestRequestQueue::largeReplyArrivesWhole_data()
{
    QTest::addColumn<bool>("declared"); // "Content-Length" sent
    QTest::newRow("length declared") << true;
    QTest::newRow("length not declared") << false;
}

void TestRequestQueue::largeReplyArrivesWhole()
{
    QFETCH(bool, declared);
    // Raised above the 3145745 bytes of the body, so the bound plays no part here. The 17 bytes
    // beyond 3 MiB make the reply end in the middle of any round-sized buffer, where a lost last
    // piece would show.
    gAppSetMaxReplyBytes(8 * 1024 * 1024);
    resetQueue(3);
    QByteArray body(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char((i * 7919) >> 8);
    CannedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    response.body = body;
    response.withoutLength = !declared;
    _server->setDefaultResponse(response);

    RequestRecorder owner;
    const HTTPRequestSP request = withHandler(owner.request(QStringLiteral("/large")), new BytesResponseHandler);
    request->setCachePolicy(HTTPRequest::CacheStoreNot);
    request->start();
    QTRY_COMPARE(owner.outcomes(), QStringList({"start", "finish"}));
    QVERIFY(qobject_cast<BytesResponseHandler *>(request->responseHandler.data())->responseData() == body);
}

namespace {

// Reads bodies in parts: what came in parts, and the data each call of the handler got.
class PartsHandler : public BytesResponseHandler
{
public:
    // Asks for the body piece by piece. It is a request, not a guarantee: for joined calls and
    // error statuses the test expects the body whole at the end.
    bool readsBodyInParts() const override { return true; }
    // Clears what an earlier start may have left, so that parts holds one body and not two in a
    // row; begins counts how often reading in parts was started.
    void bodyBegins() override
    {
        ++begins;
        parts.clear();
    }
    void bodyPartArrived(const char *data, int size) override { parts.append(data, size); }
    // The loader weighs this number, not the bytes that have passed, against the bound. A negative
    // value means the handler does not tell, and the length decides again.
    qint64 bodyBytesHeld() const override { return held; }
    // Keeps a copy of what is handed over at the end, then lets the base class do its usual work.
    // After a body read in parts this must be empty, since the bytes were delivered already.
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override
    {
        handed = data.toByteArray();
        return BytesResponseHandler::processResponse(request, reply, data);
    }
    HTTPErrorSP processErrorResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override
    {
        handed = data.toByteArray();
        return BytesResponseHandler::processErrorResponse(request, reply, data);
    }

    int begins = 0;
    QByteArray parts;
    QByteArray handed;
    // What the handler says it holds of the body (-1: it does not say).
    qint64 held = -1;
};

} // namespace

// The body is 2097157 bytes, well below the large bound of 8 MiB and about twice the small one of
// 1 MiB. Under the small bound it passes only if it is read in parts and its handler reports
// little held: 1024 passes, 1048577 is one byte too many.
void TestRequestQueue::bodyInPartsReachesItsHandler_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests"); // identical GETs joined in one call
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("inParts");
    QTest::addColumn<bool>("declared"); // "Content-Length" sent
    QTest::addColumn<qint64>("held");   // what the handler says it holds; -1: it does not say
    const qint64 large = 8 * 1024 * 1024;
    const qint64 small = 1024 * 1024;
    QTest::newRow("success") << 200 << 1 << large << "finish" << true << false << qint64(-1);
    QTest::newRow("error status: read whole") << 500 << 1 << large << "fail" << false << false << qint64(-1);
    QTest::newRow("joined calls: read whole") << 200 << 2 << large << "finish" << false << false << qint64(-1);
    QTest::newRow("over the bound: refused") << 200 << 1 << small << "fail" << true << false << qint64(-1);
    // A body read in parts is bounded by what its handler keeps of it, not by its length.
    QTest::newRow("over the bound, little held") << 200 << 1 << small << "finish" << true << false << qint64(1024);
    QTest::newRow("over the bound, little held, length declared")
        << 200 << 1 << small << "finish" << true << true << qint64(1024);
    QTest::newRow("over the bound, more than the bound held")
        << 200 << 1 << small << "fail" << true << true << small + 1;
    // Joined calls read the body whole: the bound is on its length again.
    QTest::newRow("joined calls over the bound: refused")
        << 200 << 2 << small << "fail" << false << true << qint64(1024);
}

// Starts one or two identical GETs with recording handlers and checks how the body reached each:
// in parts, whole at the end, or not at all because it was refused.
void TestRequestQueue::bodyInPartsReachesItsHandler()
{
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(qint64, bound);
    QFETCH(QString, outcome);
    QFETCH(bool, inParts);
    QFETCH(bool, declared);
    QFETCH(qint64, held);
    gAppSetMaxReplyBytes(bound);
    resetQueue(3);
    QByteArray body(2 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char((i * 7919) >> 8);
    CannedResponse response;
    response.status = status;
    response.body = body;
    response.withoutLength = !declared;
    // Held until the requests have started, so that the second GET finds the first still running
    // and joins it.
    _server->setResponse("/parts", response.held());

    std::vector<std::unique_ptr<RequestRecorder>> owners;
    QList<HTTPRequestSP> calls;
    for (int i = 0; i < requests; ++i) {
        owners.push_back(std::make_unique<RequestRecorder>());
        auto *handler = new PartsHandler;
        handler->held = held;
        calls << withHandler(owners.back()->request(QStringLiteral("/parts")), handler);
        calls.last()->setCachePolicy(HTTPRequest::CacheStoreNot);
        calls.last()->start();
    }
    // One held call even for two requests: the joining these rows depend on has taken place.
    QTRY_COMPARE(_server->heldCount(), 1);
    _server->releaseAll();
    for (int i = 0; i < requests; ++i) {
        QTRY_COMPARE(owners.at(std::size_t(i))->outcomes(), QStringList({"start", outcome}));
        // A static_cast, because PartsHandler has no Q_OBJECT macro of its own and qobject_cast
        // needs one. The type is certain, since the loop above created the handlers.
        const auto *handler = static_cast<PartsHandler *>(calls.at(i)->responseHandler.data());
        // Also checked for refused bodies: reading in parts had begun before the bound was passed.
        QCOMPARE(handler->begins, inParts ? 1 : 0);
        if (!inParts)
            QVERIFY(handler->parts.isEmpty());
        if (outcome == QLatin1String("fail"))
            continue; // refused while it arrived, or an error status: no body handed over
        // Either every byte in parts and nothing held for the end, or the body whole at the end.
        QVERIFY(handler->parts == (inParts ? body : QByteArray()));
        QVERIFY(handler->handed == (inParts ? QByteArray() : body));
    }
}

// A block's own range, 262144 bytes, replaces the general bound of 65536. The last row sends the
// same 262144 bytes without a Range header, and there the general bound refuses them. The
// oversized rows send 1048576 bytes, four times what was asked for.
void TestRequestQueue::blockRepliesAreBoundedByTheirRange_data()
{
    QTest::addColumn<int>("range"); // the bytes the block asks for; 0: no "Range" header
    QTest::addColumn<int>("size");  // the bytes the server sends
    QTest::addColumn<bool>("declared");
    QTest::addColumn<bool>("refused");
    const int block = 256 * 1024;
    const int bound = 64 * 1024; // of every other reply
    QTest::newRow("its range") << block << block << true << false;
    QTest::newRow("its range, length not declared") << block << block << false << false;
    QTest::newRow("far over its range, declared") << block << 4 * block << true << true;
    QTest::newRow("far over its range, not declared") << block << 4 * block << false << true;
    QTest::newRow("no range: the bound of every reply") << 0 << 4 * bound << false << true;
}

// A server that keeps sending must not make the client hold more than the block it asked for.
void TestRequestQueue::blockRepliesAreBoundedByTheirRange()
{
    QFETCH(int, range);
    QFETCH(int, size);
    QFETCH(bool, declared);
    QFETCH(bool, refused);
    gAppSetMaxReplyBytes(64 * 1024);
    resetQueue(3);
    CannedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    response.body = QByteArray(size, 'x');
    response.withoutLength = !declared;
    _server->setDefaultResponse(response);

    RequestRecorder owner;
    const HTTPRequestSP request =
        withHandler(owner.request(QStringLiteral("/blk?block_num=0")), new BytesResponseHandler);
    request->setTransfer(true);
    // Range ends are inclusive, so 262144 bytes are asked for as 0-262143.
    if (range > 0)
        request->setRawHeader(QStringLiteral("Range"), QStringLiteral("bytes=0-%1").arg(range - 1));
    request->setCachePolicy(HTTPRequest::CacheStoreNot);
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reply to .* is refused")));
    request->start();
    QTRY_COMPARE(owner.outcomes(), QStringList({"start", refused ? "fail" : "finish"}));
    if (refused)
        QCOMPARE(owner.lastError()->code(), int(HTTPErrorReplyTooLarge));
    else
        QCOMPARE(qobject_cast<BytesResponseHandler *>(request->responseHandler.data())->responseData().size(), size);
}

void TestRequestQueue::onlyHttpIsSpoken_data()
{
    // "%1" is the port of a listener that counts connections, "%2" a local file with a secret.
    // Each URL holds "http://", as a hostile server's could: once that was enough for a text
    // to be taken as a URL.
    QTest::addColumn<QString>("url");
    // Three ways out of the program, checked one by one because a different layer has to turn the
    // URL down in each: the queue with a block, the queue with a call through Qt, and the transfer
    // connection used directly.
    QTest::addColumn<QString>("route"); // "block", "rest" (through Qt), "connection" (libcurl, no queue)
    QTest::addColumn<bool>("reaches");  // the listener sees a connection
    const QList<QPair<const char *, QString>> urls{
        {"gopher", QStringLiteral("gopher://127.0.0.1:%1/_PING?from=http://server")},
        {"dict", QStringLiteral("dict://127.0.0.1:%1/d:http://server")},
        {"smtp", QStringLiteral("smtp://127.0.0.1:%1/http://server")},
        {"telnet", QStringLiteral("telnet://127.0.0.1:%1/http://server")},
        {"ftp", QStringLiteral("ftp://127.0.0.1:%1/http://server")},
        {"file", QStringLiteral("file://%2?from=http://server")},
        // The listener does see an HTTP request: it counts what reaches it.
        {"http", QStringLiteral("http://127.0.0.1:%1/x")},
    };
    // Seven URLs on three routes give 21 rows, of which the three with http are the ones that may
    // reach the listener.
    for (const char *route : {"block", "rest", "connection"}) {
        for (const auto &url : urls) {
            const bool http = qstrcmp(url.first, "http") == 0;
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(route), QLatin1String(url.first))))
                << url.second << QString::fromLatin1(route) << http;
        }
    }
}

// Transfers speak HTTP only: a URL of another protocol, from a hostile server or a man in
// the middle of a plain-HTTP link, neither sends bytes to any host and port nor reads a file.
void TestRequestQueue::onlyHttpIsSpoken()
{
    QFETCH(QString, url);
    QFETCH(QString, route);
    QFETCH(bool, reaches);
    ConnectionCounter listener;
    QVERIFY(listener.listen());
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the-secret");
    file.close();
    // QString::arg() replaces the lowest-numbered placeholder present, so "%2" is filled by the
    // file path in a URL that has no "%1".
    url = url.contains(QLatin1String("%2")) ? url.arg(secret) : url.arg(listener.port());

    QByteArray received;
    // Without the queue nothing looks at the URL beforehand, so the transfer connection itself has
    // to refuse the protocol, and with that particular error. The http row fails as well, but only
    // after it has connected.
    if (route == QLatin1String("connection")) {
        TransferConnection connection;
        std::unique_ptr<TransferReply> reply(
            connection.send(QNetworkRequest(QUrl(url)), "GET", QByteArray(), 64 * 1024));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(15000));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        if (!reaches)
            QCOMPARE(reply->error(), QNetworkReply::ProtocolUnknownError);
        received = reply->readAll();
    } else {
        RequestRecorder owner;
        const HTTPRequestSP request = withHandler(owner.request(url), new BytesResponseHandler);
        request->setTransfer(route == QLatin1String("block"));
        request->setCachePolicy(HTTPRequest::CacheStoreNot);
        request->start();
        QTRY_COMPARE_WITH_TIMEOUT(owner.outcomes(), QStringList({"start", "fail"}), 15000);
        received = qobject_cast<BytesResponseHandler *>(request->responseHandler.data())->responseData();
    }
    // The http row is the control: it proves that the listener counts a connection when there is
    // one, so a count of zero for the other protocols means something.
    QCOMPARE(listener.connections() > 0, reaches);
    QVERIFY2(!received.contains("the-secret"), received.constData());
}

void TestRequestQueue::nonsenseLengthOnABodylessReply_data()
{
    QTest::addColumn<bool>("block"); // a file block download
    QTest::addColumn<bool>("own");   // a transfer's question, sent over a transfer connection
    QTest::newRow("a file block") << true << false;
    QTest::newRow("a transfer's question") << false << true;
    QTest::newRow("a call of the REST API") << false << false;
}

// A reply that has no body by its status may still declare a length, even a negative one
// (a broken server or proxy): it is no reason to hold room, and certainly not to crash.
void TestRequestQueue::nonsenseLengthOnABodylessReply()
{
    QFETCH(bool, block);
    QFETCH(bool, own);
    CannedResponse response;
    response.status = 204;
    // Keeps the server from writing a length of its own, which leaves the hand-made "-5" as the
    // only Content-Length in the reply.
    response.withoutLength = true;
    response.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("-5")));
    _server->setDefaultResponse(response);

    RequestRecorder owner;
    const HTTPRequestSP request = owner.request(QStringLiteral("/empty?block_num=0"));
    request->setTransfer(block);
    request->setOwnConnection(own);
    request->setCachePolicy(HTTPRequest::CacheStoreNot);
    request->start();
    // The status 204 decides: the call finishes as a success, whatever length was declared.
    QTRY_COMPARE(owner.outcomes(), QStringList({"start", "finish"}));
    QVERIFY(!request->isLoading());
}

// Storing and answering are separate: with policy 4 the reply is written to the cache, and yet the
// next request goes to the server again. Among these rows only policy 7 does both.
void TestRequestQueue::cacheAnswers_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("answeredFromCache");
    QTest::newRow("7: images") << 7 << true << true;
    QTest::newRow("0: REST calls") << 0 << false << false;
    QTest::newRow("4") << 4 << true << false;
    QTest::newRow("8: file blocks") << 8 << false << false;
    QTest::newRow("2|16: revalidation") << (2 | 16) << true << false;
}

// Asks for one URL twice. The first request shows whether the reply is stored, the second whether
// the stored copy is used.
void TestRequestQueue::cacheAnswers()
{
    QFETCH(int, policy);
    QFETCH(bool, stored);
    QFETCH(bool, answeredFromCache);
    const QString url = _server->url(QStringLiteral("/cached/%1").arg(policy));
    const QString file = HTTPCache::sharedInstance()->cacheDir() + QLatin1Char('/') + HTTPCache::keyForUrl(url);
    // An entry left in the cache directory could answer the first request, which has to go to the
    // server.
    QFile::remove(file);
    _server->setDefaultResponse(CannedResponse::json("{\"result\":200,\"v\":1}"));

    RequestRecorder owner;
    HTTPRequestSP request = withHandler(owner.request(url), new JSONResponseHandler);
    request->setCachePolicy(policy);
    QVERIFY(!request->start());
    QTRY_COMPARE(owner.count(QStringLiteral("finish")), 1);
    QCOMPARE(QFileInfo::exists(file), stored);

    RequestRecorder again;
    request = withHandler(again.request(url), new JSONResponseHandler);
    request->setCachePolicy(policy);
    QCOMPARE(request->start(), answeredFromCache);
    if (answeredFromCache) {
        // An answer from the cache is complete before start() returns, so the outcomes are
        // compared without waiting. There is a finish and no start, since nothing was sent, and
        // the finish time is that of the cache file.
        QCOMPARE(again.outcomes(), QStringList({"finish"}));
        QVERIFY(request->isFromCache());
        QCOMPARE(request->finishTime(), QFileInfo(file).lastModified());
        QCOMPARE(qobject_cast<JSONResponseHandler *>(request->responseHandler.data())->json().toMap().value("v").toInt(), 1);
    } else {
        QTRY_COMPARE(again.outcomes(), QStringList({"start", "finish"}));
        QVERIFY(!request->isFromCache());
    }
    QCOMPARE(_server->requestCount(), answeredFromCache ? 1 : 2);
}

void TestRequestQueue::notModified_data()
{
    QTest::addColumn<bool>("cachedCopy");
    QTest::newRow("answered from the cached copy") << true;
    QTest::newRow("no cached copy to answer from") << false;
}

// A 304 has no body, so the client must supply the cached one, or fail if it has none. An empty
// body handed on as a success, or stored over the good copy, would be the mistake to catch.
void TestRequestQueue::notModified()
{
    QFETCH(bool, cachedCopy);
    const QString url = _server->url(QStringLiteral("/revalidated/%1").arg(cachedCopy));
    const QString key = HTTPCache::keyForUrl(url);
    const QString file = HTTPCache::sharedInstance()->cacheDir() + QLatin1Char('/') + key;
    const QByteArray copy("the cached body");
    if (cachedCopy) {
        HTTPCache::sharedInstance()->storeData(copy, key);
        QFile etag(HTTPCache::sharedInstance()->cacheDir() + QStringLiteral("/etag/") + key);
        QVERIFY(etag.open(QIODevice::WriteOnly));
        etag.write("\"v1\"");
    }
    // Read before the request, to show at the end that a 304 leaves the cache file untouched, down
    // to its time of change.
    const QDateTime stored = QFileInfo(file).lastModified();
    CannedResponse notModified;
    notModified.status = 304;
    _server->setDefaultResponse(notModified);

    RequestRecorder owner;
    const HTTPRequestSP request = withHandler(owner.request(url), new BytesResponseHandler);
    request->setCachePolicy(HTTPRequest::CacheRevalidate | HTTPRequest::CacheNoAnswer);
    QVERIFY(!request->start());
    // Waits for the number of events rather than for their names, as the two rows end differently.
    QTRY_COMPARE(owner.outcomes().size(), 2);
    QCOMPARE(_server->requestCount(), 1);
    if (!cachedCopy) {
        // Nothing to answer from: a failure, and no empty entry is made.
        QCOMPARE(owner.outcomes(), QStringList({"start", "fail"}));
        // The HTTP status itself serves as the error code here.
        QCOMPARE(owner.lastError()->code(), 304);
        QVERIFY(!QFileInfo::exists(file));
        return;
    }
    QCOMPARE(_server->requests().first().header("If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(owner.outcomes(), QStringList({"start", "finish"}));
    QCOMPARE(qobject_cast<BytesResponseHandler *>(request->responseHandler.data())->responseData(), copy);
    QFile cached(file);
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), copy);
    QCOMPARE(QFileInfo(file).lastModified(), stored);
}

void TestRequestQueue::forcedLogout_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("4005 signed in") << 4005 << true;
    QTest::newRow("4009 signed in") << 4009 << true;
    QTest::newRow("4005 signed out") << 4005 << false;
}

// Two POSTs are in flight when the server answers that the account was logged out. Signed in, the
// user must be prompted once, and neither owner hears a failure. Signed out, the same reply is an
// ordinary failure with the server's code and causes no prompt.
void TestRequestQueue::forcedLogout()
{
    QFETCH(int, code);
    QFETCH(bool, signedIn);
    _server->setResponse("/pda/kick", CannedResponse::json(QStringLiteral("{\"result\":%1,\"message\":\"已在别处登录\"}")
                                                               .arg(code).toUtf8()).held());
    _session.signedIn = signedIn;

    RequestRecorder owner;
    const HTTPRequestSP first = withHandler(owner.request(QStringLiteral("/pda/kick?n=1"), QStringLiteral("POST")),
                                            new JSONResponseHandler);
    const HTTPRequestSP second = withHandler(owner.request(QStringLiteral("/pda/kick?n=2"), QStringLiteral("POST")),
                                             new JSONResponseHandler);
    first->start();
    second->start();
    QTRY_COMPARE(_server->heldCount(), 2);

    // While the box is open the second forced-logout reply arrives and is swallowed.
    bool secondSettled = false;
    // Runs while the prompt is open. It releases the second reply and processes events until that
    // request has settled, which reproduces a second forced logout arriving behind the box. It has
    // to be in place before the first reply is released.
    _session.whilePromptOpen = [&] {
        _server->releaseAll();
        secondSettled = QTest::qWaitFor([&] { return !second->isLoading(); }, 5000);
    };
    _server->releaseOne();

    // No prompt opens in this row, so the hook never runs and the second reply must be released
    // here.
    if (!signedIn) {
        _server->releaseAll();
        QTRY_COMPARE(owner.outcomes(), QStringList({"start", "start", "fail", "fail"}));
        QCOMPARE(owner.lastError()->code(), code);
        QCOMPARE(_session.prompts, 0);
        return;
    }
    QTRY_COMPARE(_session.prompts, 1);
    QVERIFY(secondSettled);
    // Leaves time for a second prompt that was merely delayed; the count must still be one
    // afterwards.
    QTest::qWait(20);
    QCOMPARE(_session.prompts, 1);
    QCOMPARE(owner.outcomes(), QStringList({"start", "start"}));
    QVERIFY(!first->isLoading());
    QVERIFY(!second->isLoading());

    // The owners can ask again, and a later forced logout prompts again.
    _session.signedIn = true;
    // The hook refers to the second request of the first round and releases replies itself, so it
    // is taken out before the retry brings up the next prompt.
    _session.whilePromptOpen = nullptr;
    const HTTPRequestSP retry = withHandler(owner.request(QStringLiteral("/pda/kick?n=1"), QStringLiteral("POST")),
                                            new JSONResponseHandler);
    retry->start();
    QTRY_COMPARE(_server->heldCount(), 1);
    _server->releaseAll();
    QTRY_COMPARE(_session.prompts, 2);
    QVERIFY(!retry->isLoading());
}

// Replaces the queue from inside the prompt, while the call that caused the prompt may still be on
// the stack. That works only if the loader has finished with its request before the prompt opens,
// which the weak pointer makes visible.
void TestRequestQueue::forcedLogoutMayReplaceTheQueue()
{
    _server->setResponse("/pda/kick", CannedResponse::json("{\"result\":4005,\"message\":\"已在别处登录\"}"));
    // Held only by the queue once started: it is released when the loader is done with it.
    HTTPRequestSP kicked = withHandler(HTTPRequestSP::create(QStringLiteral("/pda/kick"), nullptr),
                                       new JSONResponseHandler);
    kicked->setMethod(QStringLiteral("POST"));
    const QWeakPointer<HTTPRequest> kickedRef = kicked;
    const QPointer<HTTPRequestQueue> sessionQueue = queue();
    bool loaderDoneBeforePrompt = false;
    _session.whilePromptOpen = [&] {
        // Read before the queue is replaced, because destroying the old queue could release the
        // request too and hide that the loader was still holding it.
        loaderDoneBeforePrompt = kickedRef.isNull();
        // Logging out drops the session's queue for a fresh one while the box is still open.
        HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    };

    kicked->start();
    // Gives up the test's reference; from here on the queue side alone keeps the request alive.
    kicked.reset();
    QTRY_COMPARE(_session.prompts, 1);
    QVERIFY(loaderDoneBeforePrompt);
    // The QPointer turns null when its object is destroyed, so the old queue is really gone and
    // not just replaced.
    QVERIFY(sessionQueue.isNull());

    // The new queue serves.
    RequestRecorder next;
    next.request(QStringLiteral("/pda/next"))->start();
    QTRY_COMPARE(next.outcomes(), QStringList({"start", "finish"}));
}

void TestRequestQueue::queueServesOnlyItsOwnThread()
{
    LogCapture log;
    // Starts as true, so that false can only have come from start() on the worker thread.
    bool answered = true;
    HTTPRequestQueue *createdThere = nullptr;
    // Runs the work on a thread of its own and waits up to ten seconds for it to end. The captured
    // locals are therefore read again only after the worker has written them, and the result tells
    // whether it ended in time.
    const auto onWorker = [](const std::function<void()> &work) {
        std::unique_ptr<QThread> worker(QThread::create(work));
        worker->start();
        return worker->wait(10000);
    };

    // A request started on a worker thread is refused, not sent through the GUI thread's
    // network manager.
    QVERIFY(onWorker([&] { answered = (new HTTPRequest(QStringLiteral("/pda/elsewhere"), nullptr))->start(); }));
    QVERIFY(!answered);
    QCOMPARE(log.linesOf(QStringLiteral("HTTPRequestQueue::isOnOwnThread"), QStringLiteral("enqueue")).size(), 1);

    // Without a queue, none is made there either.
    HTTPRequestQueue::setSharedInstance(nullptr);
    QVERIFY(onWorker([&] { createdThere = HTTPRequestQueue::sharedInstance(); }));
    QVERIFY(!createdThere);
    QVERIFY(!HTTPRequestQueue::existingInstance());
    // createdThere was null from the beginning, so this log line is what proves that the call was
    // made and turned down.
    QCOMPARE(log.linesOf(QStringLiteral("HTTPRequestQueue::sharedInstance"), QStringLiteral("no request queue")).size(), 1);
}

// A REST client cancels its calls on destruction and needs the queue for that. It must look for an
// existing one: asking for the shared instance would create a new queue while the program is
// ending.
void TestRequestQueue::destroyedClientBringsNoQueueBack()
{
    QStringList log;
    auto client = std::make_unique<LoggingRestClient>(&log);
    // The end of the program: the queue goes first, a client later.
    HTTPRequestQueue::setSharedInstance(nullptr);
    client.reset();
    QVERIFY(!HTTPRequestQueue::existingInstance());
}

QTEST_MAIN(TestRequestQueue)
#include "tst_requestqueue.moc"
