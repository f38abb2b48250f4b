/*
 * Samples the request queue's running transfer count on a timer and adds up the gaps between busy
 * samples. A gap is added only when a later sample is busy again, so idle time after the last
 * transfer stays out of the totals.
 */
#include "TransferIdleProbe.h"

#include "HTTPRequestQueue.h"

namespace {
const int kSampleMs = 2;
const qint64 kLongPauseMs = 90;
} // namespace

TransferIdleProbe::TransferIdleProbe()
{
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, [this] { sample(); });
}

void TransferIdleProbe::start()
{
    _firstBusyMs = _lastBusyMs = _gapStartMs = -1;
    _idleMs = _longPauseMs = 0;
    _longPauses = 0;
    _clock.start();
    _timer.start(kSampleMs);
}

void TransferIdleProbe::stop()
{
    _timer.stop();
}

void TransferIdleProbe::sample()
{
    const qint64 now = _clock.elapsed();
    const bool busy = HTTPRequestQueue::sharedInstance()->runningTransferCount() > 0;
    if (!busy) {
        // A pause counts from the last busy sample, and only once transfers have begun.
        if (_gapStartMs < 0 && _lastBusyMs >= 0)
            _gapStartMs = _lastBusyMs;
        return;
    }
    if (_firstBusyMs < 0)
        _firstBusyMs = now;
    // Busy at 10 ms, idle until busy again at 110 ms: the gap is 100 ms, added to both totals as
    // one long pause.
    if (_gapStartMs >= 0) {
        const qint64 gap = now - _gapStartMs;
        _idleMs += gap;
        if (gap >= kLongPauseMs) {
            ++_longPauses;
            _longPauseMs += gap;
        }
        _gapStartMs = -1;
    }
    _lastBusyMs = now;
}
