#pragma once

#include <QPoint>

// The path of a ghost that flies to a target when a transfer starts (a drop on the file list
// or the chat, a download from the file list): it falls towards the target with a constant
// acceleration, moving right by the same step each time, and arrives once it is no longer above
// and left of the target. A start within 50 px above the target first rises a little.
//
// Every flight ends: one whose target is not below its start ends before its first step, and
// none runs more than kMaxSteps steps, whatever the geometry (a collapsed page gives targets at
// or above the start, or a zero fall rate).
class TransferFlight
{
public:
    static constexpr int kMaxSteps = 200;

    TransferFlight(const QPoint &start, const QPoint &target);

    // Nothing to fly: the transfers start at once.
    bool endsAtOnce() const { return _endsAtOnce; }
    // One step; false once the flight has arrived (the position is then the last one).
    bool step();

    QPoint position() const { return _position; }
    QPoint target() const { return _animTargetPos; }
    int steps() const { return _animStep; }
    double initialYStep() const { return _animDy; }

private:
    QPoint _position;
    QPoint _animTargetPos;
    double _animAccel = 0;
    double _animDx = 0;
    double _animDy = 0;
    int _animStep = 0;
    bool _endsAtOnce = false;
};
