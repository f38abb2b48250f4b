#include "SendToTreeView.h"

SendToTreeView::SendToTreeView(QWidget *parent)
    : QTreeView(parent)
{
}

void SendToTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    // The base's handling is skipped, so the view repaints the changed selection itself.
    viewport()->update();
    emit selectedIndexs(selected.indexes());
}
