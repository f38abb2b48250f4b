/*
 * Turns a press and drag on a text box into move requests: the press stores the pointer's offset
 * from the top-left corner, and moves emit the corner that keeps this offset. The box never moves
 * itself; whoever receives dragMoveEdit does.
 */
#include "VekTextEdit.h"

#include <QMouseEvent>

VekTextEdit::VekTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

QPoint VekTextEdit::parentPosition(QMouseEvent *event) const
{
    // Mouse positions arrive relative to the viewport.
    return mapToParent(viewport()->mapTo(this, event->pos()));
}

void VekTextEdit::mousePressEvent(QMouseEvent *event)
{
    // The box is moved, never text selected: the ordinary press handling does not run.
    const QPoint press = parentPosition(event);
    _pressOffsetX = press.x() - x();
    _pressOffsetY = press.y() - y();
    _dragging = true;
}

void VekTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return;
    viewport()->setCursor(Qt::SizeAllCursor);
    emit dragMoveEdit(parentPosition(event) - QPoint(_pressOffsetX, _pressOffsetY));
}

void VekTextEdit::mouseReleaseEvent(QMouseEvent *)
{
    _dragging = false;
    viewport()->setCursor(Qt::IBeamCursor);
}
