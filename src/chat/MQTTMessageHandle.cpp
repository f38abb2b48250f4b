#include "MQTTMessageHandle.h"

#include "HTTPUserInfo.h"
#include "JSONResponseHandler.h"
#include "MQTTClient.h"

#include <QDebug>

namespace {

const int kFirstRetryDelayMs = 1000;
const int kLongestRetryDelayMs = 60000;
const int kUserBoxes = 4;
const int kDiscussionBoxes = 5;

int boxIndex(int type)
{
    return type == kDiscussionBoxes ? 1 : 0;
}

// The box kind a request of ours fetches (its user info carries it); 0 for any other request.
int boxListType(const HTTPRequestSP &request)
{
    const int type = request->userInfo ? request->userInfo->info().toInt() : 0;
    return type == kUserBoxes || type == kDiscussionBoxes ? type : 0;
}

// The kind a notice names: the text between its third and fourth double quote, before any
// zero byte (in {"type":"3"} the first member's value); 0 unless that is one character.
// Only the bytes up to it are looked at: nothing is decoded or copied, whatever follows.
char noticeKind(const QByteArray &payload)
{
    const int size = payload.size();
    int at = 0;
    for (int quotes = 0; quotes < 3; ++at) {
        if (at == size || payload.at(at) == '\0')
            return 0;
        if (payload.at(at) == '"')
            ++quotes;
    }
    if (at == size)
        return 0;
    const bool oneCharacter = at + 1 == size || payload.at(at + 1) == '"' || payload.at(at + 1) == '\0';
    return oneCharacter ? payload.at(at) : 0;
}

} // namespace

MQTTMessageHandle::MQTTMessageHandle(const QString &serverURI, const QString &clientId, const QString &topic,
                                     int persistenceType, int qos, QObject *parent)
    : BaseRestClient(parent)
    , _mqttClient(std::make_unique<MQTTClient>(serverURI, clientId, persistenceType))
    , _topic(topic)
    , _qos(qos)
    , _retryDelayMs(kFirstRetryDelayMs)
{
    connect(_mqttClient.get(), &MQTTClient::onConnected, this, &MQTTMessageHandle::connectSuccess);
    connect(_mqttClient.get(), &MQTTClient::onConnectFailed, this, &MQTTMessageHandle::connectFail);
    connect(_mqttClient.get(), &MQTTClient::onSubscribeFailed, this, &MQTTMessageHandle::subscribeFailed);
    connect(_mqttClient.get(), &MQTTClient::onMessageArrived, this, &MQTTMessageHandle::newMsgArrived);
    connect(_mqttClient.get(), &MQTTClient::onSubscribeSucessed, this, &MQTTMessageHandle::subscribeSucceeded);
    connect(_mqttClient.get(), &MQTTClient::onConnectionLost, this, &MQTTMessageHandle::connectionLost);
    _retryTimer.setSingleShot(true);
    connect(&_retryTimer, &QTimer::timeout, this, &MQTTMessageHandle::retryNow);
}

// The client's teardown waits for the library before the base cancels our requests.
MQTTMessageHandle::~MQTTMessageHandle()
{
    _running = false;
    _retryTimer.stop();
    _mqttClient.reset();
}

bool MQTTMessageHandle::startMQTTService()
{
    _running = true;
    const bool started = _mqttClient->connectToServer();
    if (!started) {
        qDebug() << "_mqttClient->connectToServer() failed ... ";
        outage();
    }
    return started;
}

void MQTTMessageHandle::stopMQTTService()
{
    _running = false;
    _retryTimer.stop();
    _subscribed = false;
    if (_mqttClient && !_mqttClient->disconnectFromServer())
        qDebug() << "_mqttClient->disconnectFromServer() failed ... ";
    emit userLogOut();
}

// A connect still on its way when the service stopped ends here: stopped means no channel.
void MQTTMessageHandle::connectSuccess()
{
    if (!_running) {
        _mqttClient->disconnectFromServer();
        return;
    }
    subscribe();
}

void MQTTMessageHandle::subscribe()
{
    if (!_mqttClient->subscribeTopic(_topic, _qos)) {
        qDebug() << "_mqttClient->subscribeTopic(...) failed ... ";
        outage();
    }
}

void MQTTMessageHandle::connectFail(int code, const QString &cause)
{
    qDebug().noquote() << QStringLiteral("Connect to server Failed, error code: %1, cause: %2").arg(code).arg(cause);
    outage();
}

void MQTTMessageHandle::subscribeFailed(int code, const QString &cause)
{
    qDebug().noquote() << QStringLiteral("Subscribe Failed, error code: %1, cause: %2").arg(code).arg(cause);
    outage();
}

// The client has logged the cause.
void MQTTMessageHandle::connectionLost(const QString &)
{
    outage();
}

void MQTTMessageHandle::outage()
{
    _subscribed = false;
    retryLater();
}

// 1 s doubling to 60 s; a subscription resets it. Nothing once the service stopped.
void MQTTMessageHandle::retryLater()
{
    if (!_running || _retryTimer.isActive())
        return;
    _retryTimer.start(_retryDelayMs);
    _retryDelayMs = qMin(2 * _retryDelayMs, kLongestRetryDelayMs);
}

void MQTTMessageHandle::retryNow()
{
    if (!_running)
        return;
    if (_mqttClient->isConnected()) {
        subscribe();
    } else if (!_mqttClient->connectToServer()) {
        qDebug() << "_mqttClient->connectToServer() failed ... ";
        retryLater();
    }
}

// Every subscription fetches both box lists: the broker keeps nothing for a client that was
// away (a clean session at QoS 0), so what was pushed before the sign-in or during an outage
// is known only from the server's boxes. Fetched once subscribed, so a push that follows
// cannot fall between the fetch and the subscription.
void MQTTMessageHandle::subscribeSucceeded()
{
    if (!_running)
        return;
    _retryDelayMs = kFirstRetryDelayMs;
    _subscribed = true;
    requestBoxList(kUserBoxes);
    requestBoxList(kDiscussionBoxes);
}

// A box notice is {"type":"3"} (one-to-one) or {"type":"5"} (discussion). Anything else is
// ignored, silently.
void MQTTMessageHandle::newMsgArrived(const QString &, const QByteArray &payload)
{
    const char kind = noticeKind(payload);
    if (kind == '3')
        requestBoxList(kUserBoxes);
    else if (kind == '5')
        requestBoxList(kDiscussionBoxes);
}

// The reply is the server's current state, so a push that arrives while its kind's list is
// on the way needs only one more fetch after it, however many arrive.
void MQTTMessageHandle::requestBoxList(int type)
{
    const int index = boxIndex(type);
    if (_boxListInFlight[index]) {
        _boxListPending[index] = true;
        return;
    }
    HTTPRequest *request =
        createRequest(QStringLiteral("/pda/%1/msgbox/info_list?type=%2&tweet_id=").arg(userKey()).arg(type),
                      gHTTPMethodGet, QByteArray(), false);
    request->userInfo = HTTPUserInfo::create(type);
    request->setCachePolicy(0);
    _boxListInFlight[index] = true;
    request->start();
}

void MQTTMessageHandle::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto handler = request->responseHandler.dynamicCast<JSONResponseHandler>();
    if (handler && boxListType(request)) {
        const QVariantList boxes = handler->json().toMap().value(QStringLiteral("info_list")).toList();
        if (!boxes.isEmpty())
            emit newMqttMsgArrived(boxes);
    }
    boxListDone(request);
}

void MQTTMessageHandle::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &)
{
    boxListDone(request);
}

void MQTTMessageHandle::requestDidCancelLoad(const HTTPRequestSP &request)
{
    boxListDone(request);
}

void MQTTMessageHandle::boxListDone(const HTTPRequestSP &request)
{
    const int type = boxListType(request);
    if (!type)
        return;
    const int index = boxIndex(type);
    _boxListInFlight[index] = false;
    if (_boxListPending[index]) {
        _boxListPending[index] = false;
        requestBoxList(type);
    }
}
