#pragma once

#include "PushPublisher.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Push notices on their way to the broker. Endpoints queue them under the dispatch lock and
// return; a thread of the queue's own publishes them, so a broker that is slow, gone or
// never answers delays only the notices, never another request. Notices are hints to look
// at a box: when the broker fails one, the rest of that batch is dropped rather than each
// waiting out its own timeout.
class PushNoticeQueue
{
public:
    // An empty broker URL makes a queue that drops every notice and starts no thread.
    explicit PushNoticeQueue(const QString &brokerUrl);
    // Stops the thread. A publish in flight is waited for, which the publisher's short
    // timeout bounds; queued notices are dropped.
    ~PushNoticeQueue();
    PushNoticeQueue(const PushNoticeQueue &) = delete;
    PushNoticeQueue &operator=(const PushNoticeQueue &) = delete;

    void post(const QString &topic, const QByteArray &payload);
    // While held, notices wait, one per topic and payload; releasing hands them to the
    // thread. The number released (0 when holding).
    int setHeld(bool held);
    // Waits until every notice queued and not held is published or dropped, at most for
    // timeoutMs; whether that happened.
    bool waitUntilSent(int timeoutMs);

private:
    using Notice = QPair<QString, QByteArray>;
    void run();
    void publish(const std::deque<Notice> &batch);

    PushPublisher _publisher;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _sent;
    std::deque<Notice> _pending;
    bool _publishing = false; // a batch taken from _pending is on its way
    bool _held = false;
    QSet<Notice> _holding;
    std::atomic<bool> _stopping{false};
    std::thread _thread; // last: starts once everything above exists
};
