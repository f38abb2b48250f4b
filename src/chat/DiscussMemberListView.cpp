/*
 * Turns tool tip events over the member tiles into requests to show a member's card, and hides the
 * card when the pointer is elsewhere or leaves. The events are still passed on to QListView.
 */
#include "DiscussMemberListView.h"

#include <QHelpEvent>

namespace {

// The tile's margin around the painted part, where no card is shown.
constexpr int kTileMargin = 12;
const QString kAddMemberName = QStringLiteral("添加成员");

} // namespace

DiscussMemberListView::DiscussMemberListView(QWidget *parent)
    : QListView(parent)
{
    // Only has a visible effect while a selection rectangle is being dragged.
    setSelectionRectVisible(true);
    // The remove button follows the pointer: tiles learn of every move.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
}

void DiscussMemberListView::changeCursorShapeSlot(bool pointingHand)
{
    setCursor(pointingHand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool DiscussMemberListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // The tile and the event's position are both in viewport coordinates; for an invalid index
        // the rectangle is not used.
        const QRect tile = visualRect(index).adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin);
        if (index.isValid() && index.data().toString() != kAddMemberName && tile.contains(help->pos())) {
            _lastGlobalPos = help->globalPos();
            emit showCardDlg(index, _lastGlobalPos);
        } else {
            emit showCardDlg(QModelIndex(), QPoint(-1, -1));
        }
    } else if (event->type() == QEvent::Leave) {
        // The invalid index is what hides the card; the position is just the last one shown.
        emit showCardDlg(QModelIndex(), _lastGlobalPos);
    }
    return QListView::viewportEvent(event);
}
