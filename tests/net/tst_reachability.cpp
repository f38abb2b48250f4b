#include "AppSettings.h"
#include "NetTestEnvironment.h"
#include "NetworkCheckThread.h"
#include "NetworkReachability.h"
#include "ReachabilityProbing.h"
#include "TcpProbe.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback listener that never accepts, watched without an event loop. With a backlog
// of 0 one connection fills its queue, and further connection attempts hang until they
// time out: a server that does not answer.
class RawListener
{
public:
    explicit RawListener(int backlog)
        : _fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (_fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr *>(&address), length) == 0
            && ::listen(_fd, backlog) == 0
            && ::getsockname(_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            _port = ntohs(address.sin_port);
    }
    ~RawListener()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    RawListener(const RawListener &) = delete;
    RawListener &operator=(const RawListener &) = delete;

    quint16 port() const { return _port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(_port); }
    // Blocks (no events are processed) until a connection waits to be accepted.
    bool waitForConnection(int timeoutMs) const
    {
        pollfd entry{_fd, POLLIN, 0};
        return ::poll(&entry, 1, timeoutMs) == 1;
    }

private:
    int _fd;
    quint16 _port = 0;
};

void report(NetworkReachability &reachability, bool online)
{
    QMetaObject::invokeMethod(&reachability, "serverStateChangeSlot", Q_ARG(bool, online));
}

} // namespace

class TestReachability : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void tcpProbe();
    void probeThreadStopsWhenAsked();
    void serverGoesDownAndUp();
    void eventWhileProbeWindsDownKeepsItProbing();
    void reportsAreSettled();

private:
    NetTestEnvironment _environment;
    QTcpServer _server;
};

void TestReachability::initTestCase()
{
    // Probes connect and leave at once; accept and drop them so the backlog never fills.
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection())
            socket->deleteLater();
    });
}

void TestReachability::init()
{
    if (!_server.isListening())
        QVERIFY(_server.listen(QHostAddress::LocalHost));
    gAppSetServerHost(QStringLiteral("127.0.0.1:%1").arg(_server.serverPort()));
}

void TestReachability::tcpProbe()
{
    QVERIFY(TcpProbe::canConnect(QStringLiteral("127.0.0.1"), _server.serverPort(), 2000));
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    QVERIFY(!TcpProbe::canConnect(QStringLiteral("127.0.0.1"), closedPort, 2000));
    QVERIFY(!TcpProbe::canConnect(QString(), 80, 2000));
}

void TestReachability::probeThreadStopsWhenAsked()
{
    NetworkCheckThread probe;
    QSignalSpy reports(&probe, &NetworkCheckThread::serverStateChanged);
    probe.start();
    QTRY_VERIFY(reports.count() > 0);
    QCOMPARE(reports.first().first().toBool(), true);
    probe.quit();
    QVERIFY(probe.wait(5000));
}

void TestReachability::serverGoesDownAndUp()
{
    const quint16 port = _server.serverPort();
    NetworkReachability reachability;
    QSignalSpy announced(&reachability, &NetworkReachability::onlineStateChanged);

    _server.close();
    QVERIFY(gTestProbeUntilAnnounced(reachability, announced, 1));
    QCOMPARE(announced.at(0).first().toBool(), false);
    QVERIFY(!reachability.isOnline());

    QVERIFY(_server.listen(QHostAddress::LocalHost, port));
    QVERIFY(gTestProbeUntilAnnounced(reachability, announced, 2));
    QCOMPARE(announced.at(1).first().toBool(), true);
    QCOMPARE(announced.count(), 2);
}

void TestReachability::eventWhileProbeWindsDownKeepsItProbing()
{
    RawListener silent(0);
    RawListener answering(128);
    QVERIFY(silent.port() && answering.port());
    QTcpSocket queueFiller;
    queueFiller.connectToHost(QHostAddress::LocalHost, silent.port());
    QVERIFY(queueFiller.waitForConnected(2000));

    gAppSetServerHost(silent.host());
    NetworkReachability reachability;
    QMetaObject::invokeMethod(&reachability, "configurationUpdateCompleted");
    QThread::msleep(500); // the probe now waits for the silent server

    // The system reports meanwhile (which asks the probe to stop), then the configuration
    // changes and the server moves.
    report(reachability, true);
    QMetaObject::invokeMethod(&reachability, "configurationUpdateCompleted");
    gAppSetServerHost(answering.host());

    // No events are processed here, so nothing else can restart the probe: the attempt on
    // the silent server times out and the same probe must go on to the new address.
    QVERIFY(answering.waitForConnection(NetworkCheckThread::ProbeTimeoutMs + 3000));
    report(reachability, true);
}

void TestReachability::reportsAreSettled()
{
    NetworkReachability reachability;
    QSignalSpy announced(&reachability, &NetworkReachability::onlineStateChanged);

    // Offline and back within the settle time while online was announced: nothing to say.
    report(reachability, false);
    report(reachability, true);
    QTest::qWait(300);
    QCOMPARE(announced.count(), 0);

    // Offline alone is announced once, however long the quiet that follows.
    report(reachability, false);
    QTRY_COMPARE(announced.count(), 1);
    QCOMPARE(announced.first().first().toBool(), false);
    QTest::qWait(300);
    QCOMPARE(announced.count(), 1);
}

QTEST_MAIN(TestReachability)
#include "tst_reachability.moc"
