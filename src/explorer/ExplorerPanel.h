#pragma once

#include "FileManagerWindows.h"
#include "SyncEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class CacheService;
class ExplorerPanelWidget;

// Docks the side panel into the file-manager window that shows the sync folder, lays the
// window's view and the panel out whenever the window or the panel changes size, and takes the
// panel out (giving the view its full width back) when the window leaves the folder. It also
// hands the sync engine's progress to the panel and, after a run, has the folder listed again
// and the panel's buttons evaluated again. One per login, a child of the hub. GUI thread.
class ExplorerPanel : public QObject
{
    Q_OBJECT
public:
    explicit ExplorerPanel(CacheService *hub);
    ~ExplorerPanel() override;

    ExplorerPanelWidget *panelWidget() const;
    // The window the panel is docked into; 0 while none is.
    FileManagerWindowId hostWindow() const { return _hostWindow; }
    QString folderPath() const { return _folderPath; }
    QStringList selectedNames() const { return _selectedNames; }

public slots:
    void explorerLeaveOurFavourFolder();
    void explorerEnterOurFavourFolder(FileManagerWindowId window, const QString &folder, const QStringList &names);
    void explorerSelectionChanged(const QString &folder, const QStringList &names);
    // The panel opened a dialog on its selection: its file buttons go off until the next one.
    void explorerSelectionChanged();
    void explorerResized();
    void panelMenuToggled(bool hidden);
    void syncProgressChanged(SyncEngine::State state, const QString &text);
    void syncFinished();

private:
    void createWidgetVistaOrHigher();
    void resizeWidgetVistaOrHigher(bool show);
    // Gives the view its full width back and deletes the panel.
    void removePanel();
    FileManagerWindowId monitoredWindow() const;

    QString _folderPath;
    QStringList _selectedNames;
    // Also gone when its host window was closed with it.
    QPointer<ExplorerPanelWidget> _panelWidget;
    FileManagerWindowId _hostWindow = 0;
    CacheService *const _cacheService;
};

// Brings our panel to the top when the front file-manager window (or the given one) holds
// one; false when it holds none.
bool raiseExistingPanel();
bool raiseExistingPanel(FileManagerWindowId window);
