#include "PaintPacer.h"

#include <QEvent>
#include <QWidget>

namespace {

// How long after the user's last input changes are painted as they come.
constexpr int kInputQuietMs = 1000;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::Leave:
        return true;
    default:
        return false;
    }
}

} // namespace

PaintPacer::PaintPacer(QWidget *widget, int intervalMs)
    : QObject(widget)
    , _widget(widget)
    , _intervalMs(intervalMs)
{
    _holdEnd.setSingleShot(true);
    connect(&_holdEnd, &QTimer::timeout, this, &PaintPacer::release);
    widget->installEventFilter(this);
}

void PaintPacer::changeComing()
{
    // The first change after a quiet spell is painted as it comes; so is any while the user
    // works with the widget.
    if (_holdEnd.isActive() || !_sincePaint.isValid() || _sincePaint.elapsed() >= _intervalMs
        || (_sinceInput.isValid() && _sinceInput.elapsed() < kInputQuietMs))
        return;
    // Off, the widget ignores update(); turned on again, it repaints itself whole once.
    _widget->setUpdatesEnabled(false);
    _holdEnd.start(int(qMax<qint64>(0, _intervalMs - _sincePaint.elapsed())));
}

void PaintPacer::userActed()
{
    _sinceInput.start();
    if (_holdEnd.isActive()) {
        _holdEnd.stop();
        release();
    }
}

void PaintPacer::release()
{
    _widget->setUpdatesEnabled(true);
}

bool PaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _widget) {
        if (event->type() == QEvent::Paint)
            _sincePaint.start();
        else if (isInput(event->type()))
            userActed();
    }
    return QObject::eventFilter(watched, event);
}
