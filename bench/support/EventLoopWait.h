#pragma once

#include <QEventLoop>
#include <QObject>

#include <functional>

// Runs a real event loop (QEventLoop::exec) on the calling thread until a condition holds or
// a deadline passes: the benchmarks wait the way the application's own loop runs, so they
// time the client. QTest::qWaitFor would sleep 10 ms whenever the thread is idle, delaying
// every reply and every 0 ms timer the client starts by up to that much.
// The condition is checked at once, then after each emission of a signal named with wakeOn()
// (from any thread); there is no polling and no sleep.
//
//     EventLoopWait wait;
//     wait.wakeOn(&queue, &FileTransferTaskQueue::uploadFinish);
//     const bool ended = wait.until([&] { return uploaded.size() >= count; }, kWaitMs);
class EventLoopWait
{
public:
    EventLoopWait() = default;
    EventLoopWait(const EventLoopWait &) = delete;
    EventLoopWait &operator=(const EventLoopWait &) = delete;

    // Re-checks the condition after each emission of the sender's signal, once the
    // emission's other receivers on this thread have run.
    template <typename Sender, typename Signal>
    void wakeOn(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &_loop, [this] { checkSoon(); });
    }

    // True when the condition holds, false when it still does not after timeoutMs.
    bool until(const std::function<bool()> &condition, int timeoutMs);

private:
    void checkSoon();

    QEventLoop _loop;
    std::function<bool()> _condition;
    bool _checkPosted = false;
};
