/*
 * Reacts to the enter, leave and resize reports by docking one panel widget, laying it out and
 * taking it out again. An enter runs in a fixed order: create or raise the panel, lay it out, then
 * evaluate the selection. ExplorerPanelLayout computes the geometry; here it is only applied, to
 * the view through the installed FileManagerWindows and to the panel through the widget.
 * _hostWindow and _panelWidget are set together once docking has succeeded, and while _hostWindow
 * is 0 a layout request does nothing.
 */
#include "ExplorerPanel.h"

#include "CacheService.h"
#include "ExplorerMonitor.h"
#include "ExplorerPanelLayout.h"
#include "ExplorerPanelWidget.h"

#include <QDebug>

#include <memory>

namespace {

FileManagerWindows *windows()
{
    return FileManagerWindows::installed();
}

// The window has no view area to dock into (or it would not take the panel).
void logDockingFailed(int line)
{
    qDebug().noquote() << QStringLiteral("%1(%2): ").arg(QStringLiteral("ExplorerPanel::createWidgetVistaOrHigher")).arg(line)
                       << "exception";
}

} // namespace

bool raiseExistingPanel(FileManagerWindowId window)
{
    if (!window || !windows()->holdsPanel(window))
        return false;
    windows()->raisePanel(window);
    return true;
}

bool raiseExistingPanel()
{
    // An empty z-order yields 0 here, which the overload above answers with false.
    return raiseExistingPanel(windows()->topLevelWindows().value(0));
}

ExplorerPanel::ExplorerPanel(CacheService *hub)
    : QObject(hub)
    , _cacheService(hub)
{
    SyncEngine *engine = hub->syncEngine();
    connect(engine, &SyncEngine::syncProgressChanged, this, &ExplorerPanel::syncProgressChanged);
    connect(engine, &SyncEngine::syncFinished, this, &ExplorerPanel::syncFinished);
}

ExplorerPanel::~ExplorerPanel()
{
    removePanel();
}

ExplorerPanelWidget *ExplorerPanel::panelWidget() const
{
    return _panelWidget;
}

void ExplorerPanel::explorerLeaveOurFavourFolder()
{
    removePanel();
}

void ExplorerPanel::explorerEnterOurFavourFolder(FileManagerWindowId, const QString &folder,
                                                 const QStringList &names)
{
    // The foreground check reports no folder: what the last selection check read stays.
    if (!folder.isEmpty()) {
        _folderPath = folder;
        _selectedNames = names;
    }
    // The reported window goes unused: the creation asks the monitor, which stores its current
    // window before it emits the enter.
    createWidgetVistaOrHigher();
    resizeWidgetVistaOrHigher(true);
    if (_panelWidget && !folder.isEmpty())
        _panelWidget->updateSelection(_folderPath, _selectedNames);
}

void ExplorerPanel::explorerSelectionChanged(const QString &folder, const QStringList &names)
{
    _folderPath = folder;
    _selectedNames = names;
    if (_panelWidget)
        _panelWidget->updateSelection(folder, names);
}

void ExplorerPanel::explorerSelectionChanged()
{
    // The folder stays, so a later syncFinished still refreshes it and, with no names, leaves the
    // file buttons off.
    _selectedNames.clear();
    if (_panelWidget)
        _panelWidget->updateSelection(_folderPath, QStringList());
}

void ExplorerPanel::explorerResized()
{
    resizeWidgetVistaOrHigher(true);
}

void ExplorerPanel::panelMenuToggled(bool)
{
    resizeWidgetVistaOrHigher(true);
}

void ExplorerPanel::syncProgressChanged(SyncEngine::State state, const QString &text)
{
    if (_panelWidget)
        _panelWidget->showSyncProgress(state, text);
}

void ExplorerPanel::syncFinished()
{
    if (!_folderPath.isEmpty())
        windows()->refreshFolder(_folderPath);
    // Items the run has just synced may enable the file buttons now.
    if (_panelWidget)
        _panelWidget->updateSelection(_folderPath, _selectedNames);
}

void ExplorerPanel::createWidgetVistaOrHigher()
{
    // The front window already holds a panel (ours, docked before): it is brought to the top
    // and kept, whichever window the report named.
    if (raiseExistingPanel())
        return;
    // A panel still docked in another window goes first: the controller holds one at a time.
    removePanel();
    const FileManagerWindowId window = monitoredWindow();
    QRect host;
    QRect viewHolder;
    if (!window || !windows()->viewArea(window, &host, &viewHolder)) {
        logDockingFailed(__LINE__);
        return;
    }
    auto panel = std::make_unique<ExplorerPanelWidget>(window, _cacheService);
    // winId() forces the native window into being. If the host refuses it, the unique_ptr deletes
    // the panel on return and _hostWindow stays 0.
    if (!windows()->embedPanel(window, panel->winId())) {
        logDockingFailed(__LINE__);
        return;
    }
    _hostWindow = window;
    _panelWidget = panel.release();
    connect(_panelWidget, &ExplorerPanelWidget::menuToggled, this, &ExplorerPanel::panelMenuToggled);
    connect(_panelWidget, &ExplorerPanelWidget::selectionChanged, this,
            qOverload<>(&ExplorerPanel::explorerSelectionChanged));
}

void ExplorerPanel::resizeWidgetVistaOrHigher(bool show)
{
    QRect host;
    QRect viewHolder;
    if (!_hostWindow || !windows()->viewArea(_hostWindow, &host, &viewHolder))
        return;
    const bool collapsed = _panelWidget && _panelWidget->menuHidden();
    // With 800 px from the holder's left edge to the host's right edge and no gap, an expanded
    // panel leaves the view 480. With 300 px the layout asks for a collapse and the view gets 280.
    const ExplorerPanelLayout layout = ExplorerPanelLayout::compute(host, viewHolder, collapsed, show);
    if (!layout.moveView)
        return;
    // collapseMenu emits nothing, so it cannot re-enter this method through panelMenuToggled.
    if (layout.collapse && _panelWidget)
        _panelWidget->collapseMenu();
    windows()->moveView(_hostWindow, layout.view);
    if (layout.placePanel && _panelWidget) {
        // The layout decides the width, whatever the panel's own limits say: collapsed, its
        // 20 px show the handle alone.
        _panelWidget->setFixedSize(layout.panel.size());
        _panelWidget->move(layout.panel.topLeft());
        _panelWidget->show();
    }
}

void ExplorerPanel::removePanel()
{
    // Must run while _hostWindow is still set, since the layout returns early on 0. A panel
    // already destroyed with its window is skipped; the QPointer clears itself on the delete
    // below.
    if (_panelWidget && _hostWindow)
        resizeWidgetVistaOrHigher(false);
    _hostWindow = 0;
    delete _panelWidget.data();
}

FileManagerWindowId ExplorerPanel::monitoredWindow() const
{
    const ExplorerMonitor *monitor = _cacheService->explorerMonitor();
    return monitor ? monitor->currentWindow() : 0;
}
