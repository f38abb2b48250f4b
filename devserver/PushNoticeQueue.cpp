/*
 * Sends push notices from a thread of its own, so that callers do not wait for the broker. Posted
 * notices collect in a pending queue, or in a separate store while held, and the worker takes the
 * whole queue as one batch. One mutex guards the queues and flags; one condition wakes the worker,
 * the other those waiting for it to finish.
 */
#include "PushNoticeQueue.h"

#include <QDebug>

namespace {
// The broker is on this machine: a connect or an acknowledgement slower than this means a
// broker that does not answer, and shutting down waits at most about this long for it.
const int kBrokerTimeoutSeconds = 2;
} // namespace

PushNoticeQueue::PushNoticeQueue(const QString &brokerUrl)
    : _publisher(brokerUrl, kBrokerTimeoutSeconds)
{
    if (_publisher.isEnabled())
        _thread = std::thread([this] { run(); });
}

PushNoticeQueue::~PushNoticeQueue()
{
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. Notices still pending are not sent.
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _publisher.interrupt();
    _wake.notify_all();
    _sent.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void PushNoticeQueue::post(const QString &topic, const QByteArray &payload)
{
    if (!_publisher.isEnabled())
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_held) {
            _holding.insert({topic, payload});
            return;
        }
        _pending.push_back({topic, payload});
    }
    _wake.notify_one();
}

int PushNoticeQueue::setHeld(bool held)
{
    int released = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _held = held;
        // Notices already pending still go out; holding affects later posts.
        if (held)
            return 0;
        released = _holding.size();
        for (const Notice &notice : qAsConst(_holding))
            _pending.push_back(notice);
        _holding.clear();
    }
    _wake.notify_one();
    return released;
}

bool PushNoticeQueue::waitUntilSent(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Held notices do not count as unsent, and a batch that failed counts as done. False means the
    // time ran out first.
    return _sent.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return _stopping || !_thread.joinable() || (_pending.empty() && !_publishing); });
}

void PushNoticeQueue::run()
{
    for (;;) {
        std::deque<Notice> batch;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _publishing = false;
            _sent.notify_all();
            _wake.wait(lock, [this] { return _stopping || !_pending.empty(); });
            if (_stopping)
                return;
            // Swapping empties the queue at once, so posts need not wait while the broker is slow;
            // _publishing tells waiters that the batch is still under way.
            batch.swap(_pending);
            _publishing = true;
        }
        publish(batch);
    }
}

void PushNoticeQueue::publish(const std::deque<Notice> &batch)
{
    for (size_t i = 0; i < batch.size() && !_stopping; ++i) {
        QString error;
        // The first failure gives up the batch: if the second of five fails, 5 - 1 - 1 = 3 more
        // are dropped.
        if (!_publisher.publish(batch[i].first, batch[i].second, &error)) {
            qWarning().noquote() << "push notice to" << batch[i].first << "not published:" << error << "-"
                                 << batch.size() - i - 1 << "more of this batch dropped";
            return;
        }
    }
}
