#include "ExplorerPanelLayout.h"

namespace {

// The right edges as the desktop counts them: one past the last pixel.
int rightEdge(const QRect &rect)
{
    return rect.x() + rect.width();
}

// Both reach past the area's right edge; the collapsed strip so far that only its 10 px handle
// shows.
constexpr int kCollapsedOffset = 9;
constexpr int kExpandedOffset = 1;

} // namespace

ExplorerPanelLayout ExplorerPanelLayout::compute(const QRect &host, const QRect &viewHolder, bool collapsed,
                                                 bool show)
{
    ExplorerPanelLayout layout;
    const int available = rightEdge(host) - viewHolder.x();
    if (available <= 0)
        return layout;
    const int height = viewHolder.height();
    layout.moveView = true;
    if (!show) {
        layout.view = QRect(0, 0, viewHolder.width(), height);
        return layout;
    }
    if (available < kExpandedWidth && !collapsed) {
        layout.collapse = true;
        collapsed = true;
    }
    const int panelWidth = collapsed ? kCollapsedWidth : kExpandedWidth;
    const int gap = rightEdge(host) - rightEdge(viewHolder);
    const int viewWidth = gap < panelWidth ? available - panelWidth : viewHolder.width();
    layout.view = QRect(0, 0, viewWidth, height);
    layout.placePanel = true;
    const int x = host.width() - panelWidth + (collapsed ? kCollapsedOffset : kExpandedOffset);
    layout.panel = QRect(x, viewHolder.y() - host.y(), panelWidth, height);
    return layout;
}
