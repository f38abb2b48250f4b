#pragma once

#include <MQTTAsync.h>

#include <QtGlobal>

class MQTTClient;

// The Paho side of MQTTClient. Every callback gets a registry key as its context, not a
// pointer: Paho runs callbacks with its lock released, so a callback may still be on its way
// while the client is destroyed; a key that is gone from the registry is simply ignored.
class MQTTClientPrivate
{
public:
    explicit MQTTClientPrivate(MQTTClient *owner);
    ~MQTTClientPrivate();
    MQTTClientPrivate(const MQTTClientPrivate &) = delete;
    MQTTClientPrivate &operator=(const MQTTClientPrivate &) = delete;

    void *context() const;

    // Run on Paho's threads, under the registry lock; they only log and emit.
    int messageArrived(char *topicName, int topicLen, MQTTAsync_message *message);
    void connectionLost(char *cause);
    void onConnectSuccess(MQTTAsync_successData *response);
    void onConnectFailure(MQTTAsync_failureData *response);
    void onDisconnectSuccess(MQTTAsync_successData *response);
    void onSubscribeSuccess(MQTTAsync_successData *response);
    void onSubscribeFailure(MQTTAsync_failureData *response);

    // Static trampolines handed to Paho.
    static int messageArrivedCallback(void *context, char *topicName, int topicLen, MQTTAsync_message *message);
    static void connectionLostCallback(void *context, char *cause);
    static void deliveryCompleteCallback(void *context, MQTTAsync_token token);
    static void connectSuccessCallback(void *context, MQTTAsync_successData *response);
    static void connectFailureCallback(void *context, MQTTAsync_failureData *response);
    static void disconnectSuccessCallback(void *context, MQTTAsync_successData *response);
    static void subscribeSuccessCallback(void *context, MQTTAsync_successData *response);
    static void subscribeFailureCallback(void *context, MQTTAsync_failureData *response);

    MQTTAsync handle = nullptr;
    MQTTClient *q;
    quintptr key;

private:
    void disconnectAndWait();
};

// Paho's trace output: errors and worse go to the critical stream, the rest is dropped.
void STATIC_logMQTT(enum MQTTASYNC_TRACE_LEVELS level, char *message);
