/*
 * Wraps the synchronous MQTTClient library: connect() creates the client, connects and subscribes,
 * and receive() then pulls messages in the caller's thread.
 */
#include "PushNoticeSubscriber.h"

#include <MQTTClient.h>

PushNoticeSubscriber::~PushNoticeSubscriber()
{
    // The client exists once MQTTClient_create succeeded, so a connect() that failed at a later
    // step is cleaned up here too.
    if (_client) {
        MQTTClient_disconnect(_client, 1000);
        MQTTClient_destroy(&_client);
    }
}

bool PushNoticeSubscriber::connect(const QString &url, const QList<QByteArray> &topics, const QByteArray &clientId)
{
    if (MQTTClient_create(&_client, url.toUtf8().constData(), clientId.constData(), MQTTCLIENT_PERSISTENCE_NONE, nullptr)
        != MQTTCLIENT_SUCCESS)
        return false;
    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    // A clean session starts without subscriptions or messages left from an earlier connection
    // under the same client id.
    options.cleansession = 1;
    if (MQTTClient_connect(_client, &options) != MQTTCLIENT_SUCCESS)
        return false;
    for (const QByteArray &topic : topics) {
        if (MQTTClient_subscribe(_client, topic.constData(), 0) != MQTTCLIENT_SUCCESS)
            return false;
    }
    return true;
}

QList<QPair<QByteArray, QByteArray>> PushNoticeSubscriber::receive(int waitMs)
{
    QList<QPair<QByteArray, QByteArray>> notices;
    char *topicName = nullptr;
    int topicLength = 0;
    MQTTClient_message *message = nullptr;
    // Success with a null message means that waitMs passed without one. Each message starts the
    // wait afresh, so a steady stream keeps the loop going.
    while (MQTTClient_receive(_client, &topicName, &topicLength, &message, waitMs) == MQTTCLIENT_SUCCESS && message) {
        notices.append({QByteArray(topicName, topicLength > 0 ? topicLength : int(qstrlen(topicName))),
                        QByteArray(static_cast<const char *>(message->payload), message->payloadlen)});
        MQTTClient_freeMessage(&message);
        MQTTClient_free(topicName);
    }
    return notices;
}
