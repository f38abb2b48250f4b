/*
 * Extends QListView with two signals, one for a context menu asked for on a row and one for a
 * changed selection.
 */
#include "SendToListView.h"

#include <QContextMenuEvent>

SendToListView::SendToListView(QWidget *parent)
    : QListView(parent)
{
}

bool SendToListView::event(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = indexAt(menuEvent->pos());
        if (index.isValid())
            emit showContextMenu(index, menuEvent->globalPos());
    }
    // The base still handles the event after the signal.
    return QListView::event(event);
}

void SendToListView::selectionChanged(const QItemSelection &, const QItemSelection &)
{
    // The base's handling is skipped, so the view repaints the changed selection itself.
    viewport()->update();
    // Sends the full selection, not the change: adding row 3 while row 1 is selected reports both.
    emit selectedIndexs(selectedIndexes());
}
