#pragma once

#include <QRect>

// Where the side panel and the file view go in a file-manager window's view area. A pure
// function of the area's rectangles, so the docking controller only applies it: the file view
// through the desktop's interface, the panel to our own widget.
//
// The panel takes the right edge: 320 px expanded, 20 px collapsed. An area narrower than an
// expanded panel collapses it, and a wider one later does not expand it again (only the
// panel's own toggle does). When the view already leaves a gap at least as wide as the panel,
// the view keeps its width and the panel fills the gap.
struct ExplorerPanelLayout
{
    static constexpr int kExpandedWidth = 320;
    static constexpr int kCollapsedWidth = 20;

    // host: the view area (screen coordinates); viewHolder: the part holding the file view.
    // collapsed: the panel is collapsed now. show false gives the view its full width back.
    static ExplorerPanelLayout compute(const QRect &host, const QRect &viewHolder, bool collapsed, bool show);

    // False: nothing is to be moved (no room at all).
    bool moveView = false;
    // The file view's geometry inside its holder.
    QRect view;
    // The panel must collapse before it is placed.
    bool collapse = false;
    bool placePanel = false;
    // The panel's geometry in the view area's coordinates.
    QRect panel;
};
