/*
 * Answers a context-menu event by emitting the label's record with the event's global position.
 */
#include "TAShareLabel.h"

#include <QContextMenuEvent>

TAShareLabel::TAShareLabel(const tag_DYNAMIC &dynamic, QWidget *parent)
    : QLabel(parent)
    , _dynamic(dynamic)
{
}

void TAShareLabel::contextMenuEvent(QContextMenuEvent *event)
{
    emit popTAShareFileMenu(_dynamic, event->globalPos());
}
