#include "EventLoopWait.h"

#include <QTimer>

bool EventLoopWait::until(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    _condition = condition;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &_loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    _loop.exec();
    _condition = nullptr;
    return condition();
}

void EventLoopWait::checkSoon()
{
    // Posted rather than checked in the emission: a receiver connected after this one (the
    // one that records what the signal reports) has run by then. One check per loop pass.
    if (_checkPosted)
        return;
    _checkPosted = true;
    QMetaObject::invokeMethod(
        &_loop,
        [this] {
            _checkPosted = false;
            if (_condition && _condition())
                _loop.quit();
        },
        Qt::QueuedConnection);
}
