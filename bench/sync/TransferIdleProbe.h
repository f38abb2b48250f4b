#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Looks every 2 ms at how many block transfers the request queue runs, to show where a
// transfer step's time goes: from the first block transfer to the last, how long none was
// in flight, and how much of that fell in pauses of 90 ms or more (a queue that waits
// 100 ms before it starts its next files shows up there, one pause per wait). GUI thread.
class TransferIdleProbe
{
public:
    TransferIdleProbe();
    TransferIdleProbe(const TransferIdleProbe &) = delete;
    TransferIdleProbe &operator=(const TransferIdleProbe &) = delete;

    void start();
    void stop();

    // Milliseconds since start() of the first and last sample that saw a transfer; -1 when none did.
    qint64 firstBusyMs() const { return _firstBusyMs; }
    qint64 lastBusyMs() const { return _lastBusyMs; }
    // Between those two: the time with no transfer in flight, and its long pauses.
    qint64 idleMs() const { return _idleMs; }
    int longPauses() const { return _longPauses; }
    qint64 longPauseMs() const { return _longPauseMs; }

private:
    void sample();

    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _firstBusyMs = -1;
    qint64 _lastBusyMs = -1;
    qint64 _gapStartMs = -1;
    qint64 _idleMs = 0;
    int _longPauses = 0;
    qint64 _longPauseMs = 0;
};
