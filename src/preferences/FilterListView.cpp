#include "FilterListView.h"

#include <QEvent>

bool FilterListView::event(QEvent *event)
{
    // Leaving the list drops its focus frame and the current row's focus look.
    if (event->type() == QEvent::FocusOut)
        clearFocus();
    return QListView::event(event);
}
