/*
 * Works out fall rate, sideways step and first vertical speed once in the constructor; step() then
 * only adds them up.
 */
#include "TransferFlight.h"

#include <QtMath>

namespace {

// Below this fall rate the flight would never come down (a target at the view's top).
constexpr double kLeastAccel = 0.01;

} // namespace

TransferFlight::TransferFlight(const QPoint &start, const QPoint &target)
    : _position(start)
    , _animTargetPos(target)
{
    _animAccel = qAbs(2.0 * target.y() / 3600.0);
    if (start.y() >= target.y() || _animAccel < kLeastAccel) {
        _endsAtOnce = true;
        return;
    }
    double steps = 0;
    if (start.y() < target.y() - 50) {
        _animDy = 0;
        // From y = 500 to 900 the fall rate is 2 * 900 / 3600 = 0.5, giving sqrt(2 * 400 / 0.5) =
        // 40 steps.
        steps = qSqrt(2.0 * (target.y() - start.y()) / _animAccel);
    } else {
        _animDy = -5;
        // Rising at 5 px a step against a rate of 0.5, the ghost is back near its start height
        // after 20 steps.
        steps = qAbs(-10.0 / _animAccel);
    }
    _animDx = (target.x() - start.x()) / steps;
}

bool TransferFlight::step()
{
    if (_endsAtOnce)
        return false;
    ++_animStep;
    _position.setX(int(_position.x() + _animDx));
    _position.setY(int(_position.y() + _animDy + _animAccel * _animStep));
    const bool above = _position.x() < _animTargetPos.x() && _position.y() < _animTargetPos.y();
    return above && _animStep < kMaxSteps;
}
