#include "FilterListView.h"

bool FilterListView::event(QEvent *event)
{
    return QListView::event(event);
}
