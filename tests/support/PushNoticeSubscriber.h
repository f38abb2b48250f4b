#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A stand-in for a client's push channel: a synchronous subscription of its own to the
// broker, one topic per user id, for tests that check what the devserver publishes.
//
//     PushNoticeSubscriber subscriber;
//     QVERIFY(subscriber.connect(broker.url(), {"102"}));
//     ... the call that publishes ...
//     const auto notices = subscriber.receive(2000); // (topic, payload) pairs
class PushNoticeSubscriber
{
public:
    PushNoticeSubscriber() = default;
    ~PushNoticeSubscriber();
    PushNoticeSubscriber(const PushNoticeSubscriber &) = delete;
    PushNoticeSubscriber &operator=(const PushNoticeSubscriber &) = delete;

    // clientId must differ between subscribers connected at once.
    bool connect(const QString &url, const QList<QByteArray> &topics,
                 const QByteArray &clientId = QByteArrayLiteral("vek-test-subscriber"));
    // (topic, payload) of the notices received until none came for waitMs.
    QList<QPair<QByteArray, QByteArray>> receive(int waitMs);

private:
    void *_client = nullptr; // MQTTClient
};
