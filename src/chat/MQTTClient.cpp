/*
 * Runs one MQTT connection on Paho's asynchronous API: the calls here start work, and outcomes are
 * reported later through static callbacks in the private part, which turn them into signals. The
 * caller connects, waits for onConnected and then subscribes, as a subscription is refused while
 * unconnected. What links a call to its callback is the context, a registry key taken from the
 * private part.
 */
#include "MQTTClient.h"

#include "MQTTClientPrivate.h"

namespace {

const int kKeepAliveSeconds = 20;
const int kMaxInflight = 10;
const int kConnectTimeoutSeconds = 30;
const int kRetryIntervalSeconds = 20;

} // namespace

MQTTClient::MQTTClient(const QString &serverURI, const QString &clientId, int persistenceType, QObject *parent)
    : QObject(parent)
    , _d(std::make_unique<MQTTClientPrivate>(this))
{
    MQTTAsync_setTraceLevel(MQTTASYNC_TRACE_PROTOCOL);
    MQTTAsync_setTraceCallback(STATIC_logMQTT);
    MQTTAsync_create(&_d->handle, serverURI.toUtf8().constData(), clientId.toUtf8().constData(), persistenceType,
                     nullptr);
}

// The private part unregisters first, then disconnects, waits and destroys the handle.
MQTTClient::~MQTTClient() = default;

bool MQTTClient::connectToServer()
{
    if (!_d->handle)
        return false;
    if (MQTTAsync_isConnected(_d->handle))
        return true;
    // Paho takes callbacks only while the client is unconnected, so they are set before the
    // connect, again on each attempt.
    MQTTAsync_setCallbacks(_d->handle, _d->context(), MQTTClientPrivate::connectionLostCallback,
                           MQTTClientPrivate::messageArrivedCallback, MQTTClientPrivate::deliveryCompleteCallback);
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.struct_version = 2;
    options.keepAliveInterval = kKeepAliveSeconds;
    // A clean session leaves no subscription at the broker, so the topic must be subscribed again
    // after every connect.
    options.cleansession = 1;
    options.maxInflight = kMaxInflight;
    options.will = nullptr;
    options.username = nullptr;
    options.password = nullptr;
    options.connectTimeout = kConnectTimeoutSeconds;
    options.retryInterval = kRetryIntervalSeconds;
    options.ssl = nullptr;
    options.onSuccess = MQTTClientPrivate::connectSuccessCallback;
    options.onFailure = MQTTClientPrivate::connectFailureCallback;
    options.context = _d->context();
    options.serverURIcount = 0;
    options.serverURIs = nullptr;
    // True means that the attempt was accepted, not that it succeeded: that comes as onConnected
    // or onConnectFailed.
    return MQTTAsync_connect(_d->handle, &options) == MQTTASYNC_SUCCESS;
}

bool MQTTClient::disconnectFromServer()
{
    if (!isConnected())
        return true;
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    options.struct_version = 0;
    options.timeout = 0;
    options.onSuccess = MQTTClientPrivate::disconnectSuccessCallback;
    // Without a failure callback, an accepted disconnect that fails later emits nothing; a
    // successful one emits onDisconnected.
    options.onFailure = nullptr;
    options.context = _d->context();
    return MQTTAsync_disconnect(_d->handle, &options) == MQTTASYNC_SUCCESS;
}

bool MQTTClient::subscribeTopic(const QString &topic, int qos)
{
    if (!_d->handle || !MQTTAsync_isConnected(_d->handle))
        return false;
    MQTTAsync_responseOptions options = MQTTAsync_responseOptions_initializer;
    options.struct_version = 0;
    options.token = 0;
    options.onSuccess = MQTTClientPrivate::subscribeSuccessCallback;
    options.onFailure = MQTTClientPrivate::subscribeFailureCallback;
    options.context = _d->context();
    return MQTTAsync_subscribe(_d->handle, topic.toUtf8().constData(), qos, &options) == MQTTASYNC_SUCCESS;
}

bool MQTTClient::isConnected() const
{
    return _d->handle && MQTTAsync_isConnected(_d->handle);
}
