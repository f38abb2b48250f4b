/*
 * Runs the push handler against a Mosquitto process and a server fixture, and judges it by the
 * box-list requests the server counted, the signals emitted and the log. A notice published on the
 * user's topic makes the handler ask the server for the box list of the matching type, and unread
 * boxes in the answer are announced by a signal. Broker, server and signed-in session are shared
 * by the tests, while each test builds its own handler. Before each test faults are cleared,
 * demo's boxes read and the counts reset; after it the broker is restarted, so a test may stop it
 * freely.
 */
#include "MQTTMessageHandle.h"

#include "DemoAccounts.h"
#include "LogCapture.h"
#include "MQTTClient.h"
#include "MosquittoProcess.h"
#include "SessionFixture.h"
#include "UserManager.h"

#include <QSignalSpy>
#include <QUrl>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 20000;
// Reconnects back off (1 s doubling), so an outage may take a while to mend.
const int kOutageWaitMs = 90000;
// The route as the server's request record names it: {uid} stays literal and is not filled in.
const QString kInfoList = QStringLiteral("GET /pda/{uid}/msgbox/info_list");

// The decoded "content" of every box the handler announced.
QStringList announcedContents(const QSignalSpy &spy)
{
    // One emission carries a list of box maps as its first argument, so the result is flat: two
    // emissions of one box each give two entries. The content travels percent-encoded and is
    // decoded here for comparison with plain text.
    QStringList contents;
    for (const QList<QVariant> &arguments : spy) {
        for (const QVariant &box : arguments.at(0).toList())
            contents << QUrl::fromPercentEncoding(box.toMap().value(QStringLiteral("content")).toByteArray());
    }
    return contents;
}

// A one-to-one notice of the given size: {"type":"3"} and spaces.
QByteArray paddedNotice(int size)
{
    QByteArray payload(R"({"type":"3"})");
    // The JSON takes 12 bytes, so size must be at least 12; a size of 20 adds 8 spaces. Trailing
    // spaces keep the notice valid JSON.
    return payload + QByteArray(size - payload.size(), ' ');
}

} // namespace

class TestPushHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startStopAndLogout_data();
    void startStopAndLogout();
    void payloads_data();
    void payloads();
    void pushAnnouncesTheBoxesOnlyWhenThereAreAny();
    void burstOfPushesGivesAtMostTwoRequests();
    void outages_data();
    void outages();

private:
    std::unique_ptr<MQTTMessageHandle> newHandler(const QString &uri = QString());
    std::unique_ptr<MQTTMessageHandle> subscribedHandler();
    int boxListRequests(int type);
    void postFromColleague(const QString &content);
    void push(const QByteArray &payload);

    MosquittoProcess _broker;
    SessionFixture _fixture;
    // The id of the handler built last, kept so that outages() can connect to the broker under the
    // same id.
    QString _clientId;
};

// The order matters: the broker's URL is known once it runs, the server must have it before
// sign-in, and the session takes its push URI from the sign-in.
void TestPushHandler::initTestCase()
{
    QString error;
    QVERIFY2(_broker.start(&error), qPrintable(error));
    _fixture.server().setMqttUrl(_broker.url());
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
    QCOMPARE(_fixture.session()->pushServerUri(), _broker.url());
}

void TestPushHandler::init()
{
    _fixture.server().admin(QStringLiteral("fault/clear"));
    // Demo's boxes read, so only what a test posts is announced.
    _fixture.server().signedJson("GET", QStringLiteral("/pda/%1/msgbox/user_msg?user_id=-1").arg(DemoUserId), {},
                                 QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
    // Reset last, so that the request that reads the boxes is not counted either.
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestPushHandler::cleanup()
{
    QString error;
    // The session keeps the push URI it got at sign-in, so the broker has to return on the same
    // port. The test's handler is a local and is already destroyed here. A failed restart is only
    // logged.
    if (_broker.port() != 0 && !_broker.restart(&error))
        qWarning() << error;
}

std::unique_ptr<MQTTMessageHandle> TestPushHandler::newHandler(const QString &uri)
{
    _clientId = QUuid::createUuid().toString();
    return std::make_unique<MQTTMessageHandle>(uri.isEmpty() ? _fixture.session()->pushServerUri() : uri, _clientId,
                                               QString::fromLatin1(DemoUserId), 1, 0);
}

// Returns null when the subscription or its first requests do not come in time, so callers check
// the result. On success both box counts start at zero.
std::unique_ptr<MQTTMessageHandle> TestPushHandler::subscribedHandler()
{
    auto handler = newHandler();
    handler->startMQTTService();
    if (!QTest::qWaitFor([&handler] { return handler->isSubscribed(); }, kWaitMs))
        return nullptr;
    // The subscription's own look at both boxes is not what a test counts.
    if (!QTest::qWaitFor([this] { return boxListRequests(4) == 1 && boxListRequests(5) == 1; }, kWaitMs)
        || !_fixture.server().resetRequestCounts())
        return nullptr;
    return handler;
}

int TestPushHandler::boxListRequests(int type)
{
    const QStringList queries = _fixture.server().requestQueries(kInfoList);
    // Counts the recorded queries that contain the text "type=N". These box types differ from the
    // notice kinds: a notice of kind "3" leads to a request with type=4, one of kind "5" to
    // type=5.
    return queries.filter(QStringLiteral("type=%1").arg(type)).size();
}

void TestPushHandler::postFromColleague(const QString &content)
{
    const QVariantMap reply = _fixture.server().admin(
        QStringLiteral("box_message"),
        {{"user_id", DemoUserId}, {"from_user_id", ColleagueUserId}, {"content", content}});
    QCOMPARE(reply.value(QStringLiteral("result")).toInt(), 200);
}

// The topic is the user's id. A failed check marks the test as failed but returns from this helper
// only, so the calling test goes on.
void TestPushHandler::push(const QByteArray &payload)
{
    QString error;
    QVERIFY2(_broker.publish(QString::fromLatin1(DemoUserId), payload, &error), qPrintable(error));
}

void TestPushHandler::startStopAndLogout_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("brokerUp");
    QTest::newRow("subscribed") << true << true;
    QTest::newRow("broker down") << true << false;
    QTest::newRow("never started") << false << true;
}

void TestPushHandler::startStopAndLogout()
{
    QFETCH(bool, start);
    QFETCH(bool, brokerUp);
    if (!brokerUp)
        _broker.stop();
    LogCapture log;
    auto handler = newHandler();
    QSignalSpy loggedOut(handler.get(), &MQTTMessageHandle::userLogOut);
    if (start) {
        // Starting succeeds even with the broker down; whether the connection came about shows
        // only later.
        QVERIFY(handler->startMQTTService());
        if (brokerUp)
            QTRY_VERIFY_WITH_TIMEOUT(handler->isSubscribed(), kWaitMs);
    }
    handler->stopMQTTService();
    // The logout is reported once in each case, also when the service never started or never
    // reached the broker.
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!handler->isSubscribed());
    // Not connected is nothing to disconnect, not a failure.
    QVERIFY2(!log.contains(QStringLiteral("disconnectFromServer() failed")), qPrintable(log.lines().join('\n')));
    // Stopped means stopped: no retry brings the subscription back.
    if (!brokerUp) {
        QString error;
        // With the broker back, a retry still pending would now succeed and show itself. The wait
        // that follows outlasts the first back-off step of 1 s.
        QVERIFY2(_broker.restart(&error), qPrintable(error));
    }
    QTest::qWait(2500);
    QVERIFY(!handler->isSubscribed());
}

void TestPushHandler::payloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("userBoxRequests");
    QTest::addColumn<int>("discussionBoxRequests");
    QTest::newRow("one-to-one") << QByteArray(R"({"type":"3","x":1})") << 1 << 0;
    QTest::newRow("discussion") << QByteArray(R"({"type":"5"})") << 0 << 1;
    QTest::newRow("number, not text") << QByteArray(R"({"type":3})") << 0 << 0;
    QTest::newRow("another kind") << QByteArray(R"({"type":"4"})") << 0 << 0;
    QTest::newRow("bare text") << QByteArray(R"("3")") << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    // The explicit length, one zero byte plus 12 bytes of JSON, keeps the array from ending at the
    // zero.
    QTest::newRow("text after a zero byte") << QByteArray("\0{\"type\":\"3\"}", 13) << 0 << 0;
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the 3
    // would become part of the escape.
    QTest::newRow("invalid UTF-8 in the kind") << QByteArray("{\"type\":\"\xff" "3\"}") << 0 << 0;
    QTest::newRow("kind of two characters") << QByteArray(R"({"type":"33"})") << 0 << 0;
    // The kind counts although its quote and the brace are missing: one request is expected.
    QTest::newRow("kind not closed") << QByteArray(R"({"type":"3)") << 1 << 0;
    QTest::newRow("largest notice") << paddedNotice(MQTTClient::MaxPayloadBytes) << 1 << 0;
    QTest::newRow("one byte over the bound") << paddedNotice(MQTTClient::MaxPayloadBytes + 1) << 0 << 0;
    QTest::newRow("64 MiB") << paddedNotice(64 * 1024 * 1024) << 0 << 0;
}

// "Nothing" is seen through a discussion notice sent after the payload: once its request
// arrived, any request the payload caused has arrived too.
void TestPushHandler::payloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, userBoxRequests);
    QFETCH(int, discussionBoxRequests);
    auto handler = subscribedHandler();
    QVERIFY(handler);
    push(payload);
    push(R"({"type":"5"})");
    // The closing notice adds one request of its own: the "discussion" row expects 1 + 1 = 2, a
    // row that causes nothing expects 0 + 1 = 1.
    QTRY_COMPARE_WITH_TIMEOUT(boxListRequests(5), discussionBoxRequests + 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(boxListRequests(4), userBoxRequests, kWaitMs);
    // The waits above end as soon as the counts match, so look again a little later for a request
    // too many.
    QTest::qWait(200);
    QCOMPARE(boxListRequests(4), userBoxRequests);
    QCOMPARE(boxListRequests(5), discussionBoxRequests + 1);
}

void TestPushHandler::pushAnnouncesTheBoxesOnlyWhenThereAreAny()
{
    auto handler = subscribedHandler();
    QVERIFY(handler);
    QSignalSpy announced(handler.get(), &MQTTMessageHandle::newMqttMsgArrived);
    push(R"({"type":"3"})");
    QTRY_COMPARE_WITH_TIMEOUT(boxListRequests(4), 1, kWaitMs);
    // The request has been counted, but its answer may still be on the way; give a wrong
    // announcement time to appear.
    QTest::qWait(300);
    QCOMPARE(announced.count(), 0);

    postFromColleague(QStringLiteral("午饭去哪"));
    push(R"({"type":"3"})");
    QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, kWaitMs);
    QCOMPARE(announcedContents(announced), QStringList{QStringLiteral("午饭去哪")});
}

void TestPushHandler::burstOfPushesGivesAtMostTwoRequests()
{
    auto handler = subscribedHandler();
    QVERIFY(handler);
    // Each answer is held back 1.5 s, so the burst falls into the time the first request is open.
    // The fault stays set until init() clears it for the next test.
    _fixture.server().admin(QStringLiteral("fault"),
                            {{"path", QStringLiteral("/pda/%1/msgbox/info_list").arg(DemoUserId)},
                             {"delay_ms", 1500}});
    // Posted before the burst, so that the first answer already has an unread box to announce.
    postFromColleague(QStringLiteral("一"));
    QSignalSpy announced(handler.get(), &MQTTMessageHandle::newMqttMsgArrived);
    for (int i = 0; i < 10; ++i)
        push(R"({"type":"3"})");
    QTRY_VERIFY_WITH_TIMEOUT(announced.count() >= 1, kWaitMs);
    // Long enough for a third request to have gone out and been answered, had one been sent.
    QTest::qWait(4000);
    // Each answered request announces the unread box once.
    QVERIFY2(announced.count() <= 2, qPrintable(QString::number(announced.count())));
    QCOMPARE(boxListRequests(5), 0);
}

void TestPushHandler::outages_data()
{
    QTest::addColumn<QString>("outage");
    QTest::newRow("broker restarted while connected") << QStringLiteral("restart");
    QTest::newRow("broker down when the service starts") << QStringLiteral("down at start");
    QTest::newRow("the broker drops the connection") << QStringLiteral("client id taken");
}

// Whatever broke, the handler ends subscribed again and announces what came meanwhile
// (the admin path writes the box without a push, as a push lost in the outage would).
void TestPushHandler::outages()
{
    QFETCH(QString, outage);
    QString error;
    std::unique_ptr<MQTTMessageHandle> handler;
    if (outage == QLatin1String("down at start")) {
        _broker.stop();
        LogCapture log;
        handler = newHandler();
        // The result is not checked here; the log line below shows that the attempt failed.
        handler->startMQTTService();
        // Paho may try a second protocol version at once; the broker comes back after both failed.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Connect to server Failed")), kOutageWaitMs);
    } else {
        handler = subscribedHandler();
        QVERIFY(handler);
    }
    QSignalSpy announced(handler.get(), &MQTTMessageHandle::newMqttMsgArrived);

    if (outage == QLatin1String("restart")) {
        _broker.stop();
        // Wait until the handler has noticed the loss, so that the message is posted within the
        // outage.
        QTRY_VERIFY_WITH_TIMEOUT(!handler->isSubscribed(), kWaitMs);
    }
    const QString content = QStringLiteral("断线时的消息 %1").arg(outage);
    postFromColleague(content);
    // An MQTT broker drops the connected client when another connects under the same id, so this
    // breaks the connection while the broker keeps running.
    if (outage == QLatin1String("client id taken"))
        QVERIFY2(_broker.takeClientIdOnce(_clientId, &error), qPrintable(error));
    else
        QVERIFY2(_broker.restart(&error), qPrintable(error));

    // No push was sent for this message, so it can be announced only through the handler's own
    // look at the boxes after it subscribes again.
    QTRY_VERIFY_WITH_TIMEOUT(announcedContents(announced).contains(content), kOutageWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(handler->isSubscribed(), kWaitMs);
    // The same topic again: a notice reaches the handler.
    const int discussionRequests = boxListRequests(5);
    // Compared with the count just taken, since the new subscription's own look also asks for this
    // box type.
    push(R"({"type":"5"})");
    QTRY_VERIFY_WITH_TIMEOUT(boxListRequests(5) > discussionRequests, kWaitMs);
}

QTEST_MAIN(TestPushHandler)
#include "tst_pushhandler.moc"
