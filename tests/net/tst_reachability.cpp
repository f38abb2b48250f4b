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

namespace {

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
