#include "CircleResourceListView.h"

CircleResourceListView::CircleResourceListView(QWidget *parent)
    : QListView(parent)
{
}

void CircleResourceListView::leaveEvent(QEvent *event)
{
    // A persistent index, so a row removed meanwhile reads as invalid instead of pointing
    // at whatever row took its place.
    if (_hoverIndex.isValid())
        setIndexWidget(_hoverIndex, nullptr);
    QListView::leaveEvent(event);
}
