/*
 * Follows the mouse over a tree and signals when a hover card is to be shown or hidden. Mouse
 * moves and tool-tip events pass through trackMouse(), which stores the item and position the
 * handlers then read. The vertical scroll bar is allowed only while the mouse is inside the tree.
 */
#include "ContectorTreeView.h"

#include "ItemDataRoles.h"

#include <QHelpEvent>
#include <QMouseEvent>

ContectorTreeView::ContectorTreeView(QWidget *parent)
    : QTreeView(parent)
{
    // The tree filters its own events to see the mouse enter and leave.
    installEventFilter(this);
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// A plain QModelIndex goes stale when the model changes, so handlers call this before they read
// _hoverIndex.
void ContectorTreeView::trackMouse(const QPoint &pos, const QPoint &globalPos)
{
    _hoverIndex = indexAt(pos);
    _lastPos = pos;
    _lastGlobalPos = globalPos;
}

void ContectorTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // Only the hover: the tree is not dragged or selected by moving.
    trackMouse(event->pos(), event->globalPos());
    // A department or the frequent-contacts node has no card.
    if (_hoverIndex.data(ItemDataRole::PickerIsGroup).toBool())
        emit showCardDlg(QModelIndex(), QPoint(0, 0));
}

bool ContectorTreeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto *move = static_cast<QMouseEvent *>(event);
            // Positions here are relative to the tree, but indexAt() expects viewport coordinates;
            // a visible header would shift them.
            trackMouse(viewport()->mapFrom(this, move->pos()), move->globalPos());
            break;
        }
        case QEvent::Enter:
            setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            break;
        case QEvent::Leave:
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // A leave event carries no position, so the last one tracked is sent.
            emit showCardDlg(QModelIndex(), _lastGlobalPos);
            break;
        default:
            break;
        }
    }
    return QTreeView::eventFilter(watched, event);
}

bool ContectorTreeView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        trackMouse(help->pos(), help->globalPos());
        // Only over a person's row itself: beside it (the tree's indentation) and over a
        // department no card.
        const bool person = _hoverIndex.isValid() && !_hoverIndex.data(ItemDataRole::PickerIsGroup).toBool();
        if (person && visualRect(_hoverIndex).contains(_lastPos))
            emit showCardDlg(_hoverIndex, _lastGlobalPos);
        else
            emit showCardDlg(QModelIndex(), _lastGlobalPos);
    }
    return QTreeView::viewportEvent(event);
}
