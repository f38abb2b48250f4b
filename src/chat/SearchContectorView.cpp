#include "SearchContectorView.h"

#include <QHelpEvent>
#include <QMouseEvent>

SearchContectorView::SearchContectorView(QWidget *parent)
    : QListView(parent)
{
    installEventFilter(this);
    // Mouse moves over the rows arrive at the viewport.
    viewport()->installEventFilter(this);
}

bool SearchContectorView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && (watched == this || watched == viewport()))
        _lastGlobalPos = static_cast<QMouseEvent *>(event)->globalPos();
    else if (watched == this && event->type() == QEvent::Leave)
        emit showCardDlg(QModelIndex(), _lastGlobalPos);
    return QListView::eventFilter(watched, event);
}

bool SearchContectorView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    _lastGlobalPos = help->globalPos();
    emit showCardDlg(indexAt(help->pos()), help->globalPos());
    // The rows have no tool tips: the card is the answer, and the base would only hide tips.
    return true;
}

// Off the rows the card goes; the base's handling (drag selection, hover tracking) does not run.
void SearchContectorView::mouseMoveEvent(QMouseEvent *event)
{
    _lastGlobalPos = event->globalPos();
    if (!indexAt(event->pos()).isValid())
        emit showCardDlg(QModelIndex(), event->globalPos());
}
