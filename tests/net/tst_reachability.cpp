#include "AppSettings.h"
#include "DevServerProcess.h"
#include "NetTestEnvironment.h"
#include "NetworkCheckThread.h"
#include "NetworkReachability.h"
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

// The probe's reports, passed on in the test's thread, where a QSignalSpy may watch them.
class ProbeReports : public QObject
{
    Q_OBJECT
public:
    explicit ProbeReports(NetworkCheckThread &probe)
    {
        connect(&probe, &NetworkCheckThread::serverStateChanged, this, &ProbeReports::reported, Qt::QueuedConnection);
    }

signals:
    void reported(bool reachable);
};

} // namespace

class TestReachability : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void tcpProbe();
    void probeThreadRestsAndStopsWhenAsked();
    void startWhileWindingDownKeepsProbing();
    void serverGoesDownAndComesBack();
    void reportsAreSettled();

private:
    NetTestEnvironment _environment;
    QTcpServer _server;
};

void TestReachability::initTestCase()
{
    // The system's bearer polling reports a finished configuration update every 10 s, which
    // restarts the probe as a network change would. Off here, so that only the client's own
    // retries can notice a server that comes back.
    qputenv("QT_BEARER_POLL_TIMEOUT", "3600000");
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

void TestReachability::probeThreadRestsAndStopsWhenAsked()
{
    NetworkCheckThread probe;
    probe.setPauseMs(60000);
    ProbeReports relay(probe);
    QSignalSpy reports(&relay, &ProbeReports::reported);
    probe.start();
    QVERIFY(reports.wait(NetworkCheckThread::ProbeTimeoutMs + 2000));
    QCOMPARE(reports.first().first().toBool(), true);

    // Not stopped yet, it rests before the next attempt instead of probing again at once ...
    QVERIFY(!reports.wait(300));
    QCOMPARE(reports.count(), 1);
    // ... and a stop request ends the rest: the thread does not sit out the minute.
    probe.quit();
    QVERIFY(probe.wait(5000));
}

void TestReachability::startWhileWindingDownKeepsProbing()
{
    RawListener silent(0);
    RawListener answering(128);
    QVERIFY(silent.port() && answering.port());
    QTcpSocket queueFiller;
    queueFiller.connectToHost(QHostAddress::LocalHost, silent.port());
    QVERIFY(queueFiller.waitForConnected(2000));

    gAppSetServerHost(silent.host());
    NetworkCheckThread probe;
    probe.setPauseMs(100);
    ProbeReports relay(probe);
    QSignalSpy reports(&relay, &ProbeReports::reported);
    probe.start();

    // A report asks the probe to stop, then a configuration event starts it again while its
    // attempt on the silent server is still running, and the server moves. The same probe
    // must go on to the new address rather than end on its stale answer.
    probe.quit();
    probe.start();
    gAppSetServerHost(answering.host());
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && reports.last().first().toBool(),
                             NetworkCheckThread::ProbeTimeoutMs + 3000);
    probe.quit();
    QVERIFY(probe.wait(5000));
}

void TestReachability::serverGoesDownAndComesBack()
{
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    gAppSetServerHost(server.host());
    QCOMPARE(server.admin(QStringLiteral("down"), {{QStringLiteral("seconds"), 4}}).value(QStringLiteral("seconds")).toInt(),
             4);
    QTRY_VERIFY(!TcpProbe::canConnect(QStringLiteral("127.0.0.1"), server.port(), 1000));

    // Started while the server is away: the system's own first configuration report probes.
    NetworkReachability reachability;
    reachability.setRetryIntervals(200, 800);
    QSignalSpy announced(&reachability, &NetworkReachability::onlineStateChanged);
    QVERIFY(announced.wait(NetworkCheckThread::ProbeTimeoutMs + 5000));
    QCOMPARE(announced.first().first().toBool(), false);
    QCOMPARE(reachability.retryIntervalMs(), 200);
    // While offline it probes again on its own, waiting longer each time up to the longest wait.
    QTRY_COMPARE(reachability.retryIntervalMs(), 800);

    // The server returns with no network change on this machine: the retries alone find it.
    QVERIFY(announced.wait(15000));
    QCOMPARE(announced.count(), 2);
    QCOMPARE(announced.last().first().toBool(), true);
    QVERIFY(reachability.isOnline());
    QCOMPARE(reachability.retryIntervalMs(), 0);
    server.stop();
}

void TestReachability::reportsAreSettled()
{
    NetworkReachability reachability;
    QSignalSpy announced(&reachability, &NetworkReachability::onlineStateChanged);

    // Offline and back within the settle time while online was announced: nothing to say.
    report(reachability, false);
    report(reachability, true);
    QVERIFY(!announced.wait(300));
    QCOMPARE(announced.count(), 0);

    // Offline alone is announced once, however long the quiet that follows.
    report(reachability, false);
    QTRY_COMPARE(announced.count(), 1);
    QCOMPARE(announced.first().first().toBool(), false);
    QVERIFY(!announced.wait(300));
    QCOMPARE(announced.count(), 1);
}

QTEST_MAIN(TestReachability)
#include "tst_reachability.moc"
