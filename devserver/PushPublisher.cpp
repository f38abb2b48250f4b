/*
 * Sends messages to an MQTT broker through the synchronous Paho client, connecting only when there
 * is something to send. publish() holds the mutex for its whole run, because ensureConnected() and
 * disconnect() touch the shared client handle without locking and rely on the caller to hold it. A
 * successful publish leaves the connection open for the next one. A failed attempt destroys the
 * handle, so whatever follows starts from a newly created client.
 */
#include "PushPublisher.h"

#include "JsonAdapter.h"

#include <QDebug>
#include <QUrl>
#include <QUuid>

#include <MQTTClient.h>

// Trimming makes a URL of nothing but blanks count as no broker. A timeout of 0 or less becomes 1
// second.
PushPublisher::PushPublisher(const QString &brokerUrl, int timeoutSeconds)
    : _brokerUrl(brokerUrl.trimmed())
    , _timeoutSeconds(qMax(1, timeoutSeconds))
{
}

PushPublisher::~PushPublisher()
{
    std::lock_guard<std::mutex> lock(_mutex);
    disconnect();
}

QString PushPublisher::pushHost() const
{
    if (_brokerUrl.isEmpty())
        return QString();
    const QUrl url(_brokerUrl);
    // QUrl finds no host in text without a scheme's slashes: in "localhost:1883" it takes
    // "localhost" for the scheme. Such text is passed on as it stands.
    if (url.host().isEmpty())
        return _brokerUrl;
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(1883));
}

QByteArray PushPublisher::boxNoticePayload(const QString &kind)
{
    // Written by hand: the member order is part of the format ("type" first).
    return "{\"type\":" + gAppJsonQuote(kind) + "}";
}

bool PushPublisher::ensureConnected(QString *error)
{
    if (_client && MQTTClient_isConnected(_client))
        return true;
    if (!_client) {
        const QByteArray url = _brokerUrl.toUtf8();
        // The random part keeps ids apart: an MQTT broker drops an existing connection when
        // another client connects under the same id.
        const QByteArray clientId = "vek-devserver-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(12);
        if (MQTTClient_create(&_client, url.constData(), clientId.constData(), MQTTCLIENT_PERSISTENCE_NONE, nullptr)
            != MQTTCLIENT_SUCCESS) {
            _client = nullptr;
            if (error)
                *error = QStringLiteral("cannot create an MQTT client for %1").arg(_brokerUrl);
            return false;
        }
    }
    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    // No keep-alive: this synchronous client is idle between publishes and must not be
    // dropped by the broker for not answering pings.
    options.keepAliveInterval = 0;
    options.cleansession = 1;
    options.connectTimeout = _timeoutSeconds;
    const int rc = MQTTClient_connect(_client, &options);
    if (rc != MQTTCLIENT_SUCCESS) {
        if (error)
            *error = QStringLiteral("cannot connect to %1 (code %2)").arg(_brokerUrl).arg(rc);
        return false;
    }
    return true;
}

void PushPublisher::disconnect()
{
    if (!_client)
        return;
    if (MQTTClient_isConnected(_client))
        MQTTClient_disconnect(_client, 1000);
    MQTTClient_destroy(&_client);
    _client = nullptr;
}

bool PushPublisher::publish(const QString &topic, const QByteArray &payload, QString *error)
{
    if (!isEnabled()) {
        if (error)
            *error = QStringLiteral("no MQTT broker configured (--mqtt)");
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    const QByteArray topicBytes = topic.toUtf8();
    // A broker restart leaves a dead connection behind; one fresh connection is tried then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (_interrupted) {
            if (error)
                *error = QStringLiteral("publishing stopped");
            return false;
        }
        if (!ensureConnected(error)) {
            disconnect();
            continue;
        }
        MQTTClient_message message = MQTTClient_message_initializer;
        message.payload = const_cast<char *>(payload.constData());
        message.payloadlen = payload.size();
        // QoS 1 makes the broker acknowledge the message, which is what the wait below waits for.
        // If only the acknowledgement is lost, the second attempt can deliver the message twice.
        message.qos = 1;
        message.retained = 0;
        MQTTClient_deliveryToken token = 0;
        int rc = MQTTClient_publishMessage(_client, topicBytes.constData(), &message, &token);
        if (rc == MQTTCLIENT_SUCCESS)
            rc = MQTTClient_waitForCompletion(_client, token, _timeoutSeconds * 1000UL);
        if (rc == MQTTCLIENT_SUCCESS) {
            qDebug() << "published to" << topic << payload;
            return true;
        }
        if (error)
            *error = QStringLiteral("publish to %1 failed (code %2)").arg(topic).arg(rc);
        // Without this the next pass could find the old handle still marked connected and reuse
        // it.
        disconnect();
    }
    qCritical() << "push failed:" << (error ? *error : QString());
    return false;
}
