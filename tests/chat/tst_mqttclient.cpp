#include "MQTTClient.h"
#include "MQTTClientPrivate.h"

#include "LogCapture.h"
#include "MosquittoProcess.h"

#include <QFile>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

const int kWaitMs = 20000;

QString newClientId()
{
    return QUuid::createUuid().toString();
}

// Counts a report of the client on the test's own thread. The client emits on the library's
// threads: a QSignalSpy there could record a report before the test starts to wait for it (a
// lost connection is reported while the broker is still being stopped), and wait in vain.
class Reports : public QObject
{
public:
    template <typename Signal>
    Reports(MQTTClient *client, Signal signal)
    {
        connect(client, signal, this, [this] { ++_count; }, Qt::QueuedConnection);
    }
    bool wait() { return QTest::qWaitFor([this] { return _count > 0; }, kWaitMs); }
    int count() const { return _count; }

private:
    int _count = 0;
};

// The process's resident size in KiB (VmRSS of /proc/self/status); -1 when unreadable.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A notice of the given size: {"type":"3"} and spaces.
QByteArray paddedNotice(int size)
{
    QByteArray payload(R"({"type":"3"})");
    return payload + QByteArray(size - payload.size(), ' ');
}

} // namespace

class TestMQTTClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void subscribeAndReceive_data();
    void subscribeAndReceive();
    void oversizedPayloadsAreDropped_data();
    void oversizedPayloadsAreDropped();
    void brokerRefusesMessagesAboveItsBound();
    void subscribeBeforeConnectIsRefused();
    void disconnectFromServer_data();
    void disconnectFromServer();
    void connectWhileConnectedSendsNothing();
    void connectFailureReportsCodeAndMessage();
    void lostConnectionIsReportedAndBrokerComesBackOnItsPort();
    void traceLevels_data();
    void traceLevels();
    void destroyRightAfterConnect_data();
    void destroyRightAfterConnect();

private:
    // A connected client with its spies.
    std::unique_ptr<MQTTClient> connectedClient();
    // A connected client subscribed to demo's topic "101".
    std::unique_ptr<MQTTClient> subscribedClient();

    std::unique_ptr<MosquittoProcess> _broker;
};

void TestMQTTClient::init()
{
    _broker = std::make_unique<MosquittoProcess>();
    QString error;
    QVERIFY2(_broker->start(&error), qPrintable(error));
}

std::unique_ptr<MQTTClient> TestMQTTClient::connectedClient()
{
    auto client = std::make_unique<MQTTClient>(_broker->url(), newClientId(), MQTTCLIENT_PERSISTENCE_NONE);
    Reports connected(client.get(), &MQTTClient::onConnected);
    if (!client->connectToServer() || !connected.wait())
        return nullptr;
    return client;
}

std::unique_ptr<MQTTClient> TestMQTTClient::subscribedClient()
{
    auto client = connectedClient();
    if (!client)
        return nullptr;
    Reports subscribed(client.get(), &MQTTClient::onSubscribeSucessed);
    if (!client->subscribeTopic(QStringLiteral("101"), 0) || !subscribed.wait())
        return nullptr;
    return client;
}

void TestMQTTClient::subscribeAndReceive_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("text") << "101" << QByteArray(R"({"type":"3"})");
    QTest::newRow("zero bytes inside") << "101" << QByteArray("a\0b\0", 4);
    QTest::newRow("topic outside ASCII") << QStringLiteral("用户/101") << QByteArray("x");
    QTest::newRow("largest payload taken") << "101" << paddedNotice(MQTTClient::MaxPayloadBytes);
}

void TestMQTTClient::subscribeAndReceive()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    auto client = connectedClient();
    QVERIFY(client);
    QVERIFY(client->isConnected());
    Reports subscribed(client.get(), &MQTTClient::onSubscribeSucessed);
    QSignalSpy arrived(client.get(), &MQTTClient::onMessageArrived);
    QVERIFY(client->subscribeTopic(topic, 0));
    QVERIFY(subscribed.wait());

    QString error;
    QVERIFY2(_broker->publish(topic, payload, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, kWaitMs);
    QCOMPARE(arrived.at(0).at(0).toString(), topic);
    QCOMPARE(arrived.at(0).at(1).toByteArray(), payload);
}

void TestMQTTClient::oversizedPayloadsAreDropped_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte over") << MQTTClient::MaxPayloadBytes + 1;
    QTest::newRow("64 MiB") << 64 * 1024 * 1024;
}

// Dropped on the library's thread: no copy, nothing queued for a receiver, a log line. A
// notice published after each arrives, so the big one had its turn. The library keeps its
// receive buffer at the largest message it read, so the resident size is compared across
// the second message of the size only. The client's own check, so behind a broker without
// a bound (not every broker has one).
void TestMQTTClient::oversizedPayloadsAreDropped()
{
    QFETCH(int, size);
    _broker->setMessageSizeLimit(0);
    QString restartError;
    QVERIFY2(_broker->restart(&restartError), qPrintable(restartError));
    auto client = subscribedClient();
    QVERIFY(client);
    QSignalSpy arrived(client.get(), &MQTTClient::onMessageArrived);
    LogCapture log;
    qint64 residentBefore = 0;
    for (int round = 1; round <= 2; ++round) {
        residentBefore = residentKb();
        QString error;
        QVERIFY2(_broker->publish(QStringLiteral("101"), paddedNotice(size), &error), qPrintable(error));
        QVERIFY2(_broker->publish(QStringLiteral("101"), R"({"type":"5"})", &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), round, kWaitMs);
    }
    for (const QList<QVariant> &arguments : arrived)
        QCOMPARE(arguments.at(1).toByteArray(), QByteArray(R"({"type":"5"})"));
    QCOMPARE(log.linesOf(QStringLiteral("MQTTClientPrivate::messageArrived"),
                         QStringLiteral("push message of %1 bytes on 101 dropped").arg(size)).size(), 2);
    // Generous: a copy of the payload kept anywhere would come near it.
    const qint64 grownKb = residentKb() - residentBefore;
    QVERIFY2(grownKb < 8 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grownKb)));
}

// The test broker, like the one scripts/run starts, forwards no message above its bound, so
// the library never reads one whole (it would, only for the client to drop it); the largest
// notice the client takes passes.
void TestMQTTClient::brokerRefusesMessagesAboveItsBound()
{
    static_assert(MosquittoProcess::MessageSizeLimit >= MQTTClient::MaxPayloadBytes,
                  "the broker must forward every notice the client takes");
    auto client = subscribedClient();
    QVERIFY(client);
    QSignalSpy arrived(client.get(), &MQTTClient::onMessageArrived);
    LogCapture log;
    const QByteArray largestNotice = paddedNotice(MQTTClient::MaxPayloadBytes);
    QString error;
    QVERIFY2(_broker->publish(QStringLiteral("101"), paddedNotice(MosquittoProcess::MessageSizeLimit + 1), &error),
             qPrintable(error));
    QVERIFY2(_broker->publish(QStringLiteral("101"), largestNotice, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, kWaitMs);
    QCOMPARE(arrived.at(0).at(1).toByteArray(), largestNotice);
    // Had the big one come, the library would have handed it over first, and it been dropped.
    const QStringList drops = log.linesOf(QStringLiteral("MQTTClientPrivate::messageArrived"), QStringLiteral("dropped"));
    QVERIFY2(drops.isEmpty(), qPrintable(drops.join(QLatin1Char('\n'))));
}

void TestMQTTClient::subscribeBeforeConnectIsRefused()
{
    MQTTClient client(_broker->url(), newClientId(), MQTTCLIENT_PERSISTENCE_NONE);
    QVERIFY(!client.isConnected());
    QVERIFY(!client.subscribeTopic(QStringLiteral("101"), 0));
}

void TestMQTTClient::disconnectFromServer_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("disconnectReports");
    QTest::newRow("never connected") << QStringLiteral("new") << 0;
    QTest::newRow("connect failed") << QStringLiteral("failed") << 0;
    QTest::newRow("connected") << QStringLiteral("connected") << 1;
    QTest::newRow("disconnected already") << QStringLiteral("disconnected") << 0;
}

// Nothing to disconnect is no failure: true, and nothing asked of the library (which would
// answer "disconnected").
void TestMQTTClient::disconnectFromServer()
{
    QFETCH(QString, state);
    QFETCH(int, disconnectReports);
    std::unique_ptr<MQTTClient> client;
    if (state == QLatin1String("connected") || state == QLatin1String("disconnected")) {
        client = connectedClient();
        QVERIFY(client);
    } else {
        const QString url = _broker->url();
        if (state == QLatin1String("failed"))
            _broker->stop();
        client = std::make_unique<MQTTClient>(url, newClientId(), MQTTCLIENT_PERSISTENCE_NONE);
    }
    if (state == QLatin1String("failed")) {
        Reports failed(client.get(), &MQTTClient::onConnectFailed);
        QVERIFY(client->connectToServer());
        QVERIFY(failed.wait());
    }
    if (state == QLatin1String("disconnected")) {
        Reports disconnected(client.get(), &MQTTClient::onDisconnected);
        QVERIFY(client->disconnectFromServer());
        QVERIFY(disconnected.wait());
        QTRY_VERIFY_WITH_TIMEOUT(!client->isConnected(), kWaitMs);
    }

    Reports disconnected(client.get(), &MQTTClient::onDisconnected);
    QVERIFY(client->disconnectFromServer());
    if (disconnectReports > 0)
        QVERIFY(disconnected.wait());
    QVERIFY(!client->isConnected());
    QTest::qWait(200);
    QCOMPARE(disconnected.count(), disconnectReports);
}

void TestMQTTClient::connectWhileConnectedSendsNothing()
{
    auto client = connectedClient();
    QVERIFY(client);
    Reports connected(client.get(), &MQTTClient::onConnected);
    Reports subscribed(client.get(), &MQTTClient::onSubscribeSucessed);
    QVERIFY(client->connectToServer());
    // A subscription round trip lets a second connect's report arrive, had one been sent.
    QVERIFY(client->subscribeTopic(QStringLiteral("101"), 0));
    QVERIFY(subscribed.wait());
    QCoreApplication::processEvents();
    QCOMPARE(connected.count(), 0);
}

void TestMQTTClient::connectFailureReportsCodeAndMessage()
{
    const QString url = _broker->url();
    _broker->stop();
    MQTTClient client(url, newClientId(), MQTTCLIENT_PERSISTENCE_NONE);
    Reports failed(&client, &MQTTClient::onConnectFailed);
    QVERIFY(client.connectToServer());
    QVERIFY(failed.wait());
    QCOMPARE(failed.count(), 1);
    QVERIFY(!client.isConnected());
}

void TestMQTTClient::lostConnectionIsReportedAndBrokerComesBackOnItsPort()
{
    auto client = connectedClient();
    QVERIFY(client);
    Reports lost(client.get(), &MQTTClient::onConnectionLost);
    const QString url = _broker->url();
    _broker->stop();
    QVERIFY(lost.wait());

    QString error;
    QVERIFY2(_broker->restart(&error), qPrintable(error));
    QCOMPARE(_broker->url(), url);
    Reports connected(client.get(), &MQTTClient::onConnected);
    QVERIFY(client->connectToServer());
    QVERIFY(connected.wait());
}

void TestMQTTClient::traceLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("logged");
    QTest::newRow("protocol") << int(MQTTASYNC_TRACE_PROTOCOL) << false;
    QTest::newRow("error") << int(MQTTASYNC_TRACE_ERROR) << true;
    QTest::newRow("fatal") << int(MQTTASYNC_TRACE_FATAL) << true;
}

void TestMQTTClient::traceLevels()
{
    QFETCH(int, level);
    QFETCH(bool, logged);
    LogCapture log;
    QByteArray text("trace line 42");
    STATIC_logMQTT(MQTTASYNC_TRACE_LEVELS(level), text.data());
    QCOMPARE(log.linesOf(QStringLiteral("STATIC_logMQTT"), QStringLiteral("trace line 42")).size(), logged ? 1 : 0);
}

void TestMQTTClient::destroyRightAfterConnect_data()
{
    QTest::addColumn<bool>("brokerUp");
    QTest::addColumn<bool>("waitForConnect");
    QTest::newRow("connected") << true << true;
    QTest::newRow("connecting") << true << false;
    QTest::newRow("broker down") << false << false;
}

// Teardown: the destructor disconnects and waits for the library, and a callback still on
// its way finds the client gone instead of freed memory (a crash here, or under ASan).
void TestMQTTClient::destroyRightAfterConnect()
{
    QFETCH(bool, brokerUp);
    QFETCH(bool, waitForConnect);
    if (!brokerUp)
        _broker->stop();
    LogCapture log;
    for (int round = 0; round < 5; ++round) {
        auto client = std::make_unique<MQTTClient>(_broker->url(), newClientId(), MQTTCLIENT_PERSISTENCE_NONE);
        Reports connected(client.get(), &MQTTClient::onConnected);
        QVERIFY(client->connectToServer());
        if (waitForConnect)
            QVERIFY(connected.wait());
        client.reset();
    }
    QTest::qWait(1000);
    QVERIFY2(!log.contains(QStringLiteral("did not report its disconnect")), qPrintable(log.lines().join('\n')));
}

QTEST_GUILESS_MAIN(TestMQTTClient)
#include "tst_mqttclient.moc"
