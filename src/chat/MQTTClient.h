#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class MQTTClientPrivate;

// The push channel's client: one connection to the broker through Paho's asynchronous API.
// The library's callbacks run on its own threads and only emit these signals, so a receiver
// on the GUI thread gets them queued. Deleting the client disconnects first and waits (a
// bounded time) for the library to report it; no signal comes after the destructor.
class MQTTClient : public QObject
{
    Q_OBJECT
public:
    // A push notice is a dozen bytes ({"type":"3"}); a message longer than this is dropped on
    // the library's thread with a log line, before it is copied or reaches a receiver.
    static constexpr int MaxPayloadBytes = 1024;

    MQTTClient(const QString &serverURI, const QString &clientId, int persistenceType, QObject *parent = nullptr);
    ~MQTTClient() override;

    bool connectToServer();
    // True without a word to the library when not connected. A connect still on its way is
    // left to its owner, who disconnects when it reports connected.
    bool disconnectFromServer();
    bool subscribeTopic(const QString &topic, int qos);
    bool isConnected() const;

signals:
    void onConnected();
    void onConnectFailed(int code, const QString &message);
    void onDisconnected();
    void onSubscribeSucessed();
    void onSubscribeFailed(int code, const QString &message);
    void onMessageArrived(const QString &topic, const QByteArray &payload);
    // The broker connection broke; the owner decides when to connect again.
    void onConnectionLost(const QString &cause);

private:
    friend class MQTTClientPrivate;
    std::unique_ptr<MQTTClientPrivate> _d;
};
