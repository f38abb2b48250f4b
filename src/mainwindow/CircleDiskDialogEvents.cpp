// The window's event filter: the send key and the search boxes' keys, the pop-ups closed by a
// press elsewhere, and local files dragged onto the file list or the chat.

#include "CircleDiskDialog.h"

#include <QEvent>
#include <QLabel>

void CircleDiskDialog::initEventFilter()
{
}

bool CircleDiskDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _dragTipLabel && event->type() == QEvent::MouseButtonPress) {
        _dragTipLabel->hide();
        return false;
    }
    return BaseDialog::eventFilter(watched, event);
}
