/*
 * Counts paint events through an event filter that lets each event through to the widget.
 */
#include "PaintCounter.h"

#include <QEvent>
#include <QWidget>

PaintCounter::PaintCounter(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *watched, QEvent *event)
{
    _count += event->type() == QEvent::Paint;
    return QObject::eventFilter(watched, event);
}
