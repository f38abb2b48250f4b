#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>

// Publishes push messages to the MQTT broker named by --mqtt. The client subscribes to a
// topic named after its user id and reads only a kind from the payload: a JSON object whose
// first member's string value is "3" (one-to-one message boxes) or "5" (discussion boxes).
class PushPublisher
{
public:
    // An empty broker URL makes a publisher that refuses every publish. timeoutSeconds bounds
    // each connect and each wait for the broker's acknowledgement.
    explicit PushPublisher(const QString &brokerUrl, int timeoutSeconds = 5);
    ~PushPublisher();
    PushPublisher(const PushPublisher &) = delete;
    PushPublisher &operator=(const PushPublisher &) = delete;

    bool isEnabled() const { return !_brokerUrl.isEmpty(); }
    // "host:port" of the broker, as the login reply names it in "push_host".
    QString pushHost() const;
    bool publish(const QString &topic, const QByteArray &payload, QString *error = nullptr);
    // Makes every later publish fail at once and a running one give up before its next
    // attempt; any thread may call it.
    void interrupt() { _interrupted = true; }

    static QByteArray boxNoticePayload(const QString &kind);

private:
    bool ensureConnected(QString *error);
    void disconnect();

    QString _brokerUrl;
    const int _timeoutSeconds;
    std::atomic<bool> _interrupted{false};
    std::mutex _mutex;
    void *_client = nullptr; // the library's MQTTClient handle (a void pointer)
};
