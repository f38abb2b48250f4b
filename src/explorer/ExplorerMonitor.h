#pragma once

#include "FileManagerWindows.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Watches the desktop's file-manager windows for the side panel: it tells when the front
// file-manager window shows the sync folder or something inside it (enter, with the folder
// and the selected names), when it no longer does (leave), and when its view was moved or
// resized. The desktop's events come from the installed FileManagerWindows; bursts of them
// are merged by three 100 ms single-shot timers into one foreground check, one selection check
// and one resize notice. The selection and location events count only while their tracking
// is on: selection from the first foreground check to the next leave, location from an enter
// to the next leave. GUI thread.
class ExplorerMonitor : public QObject
{
    Q_OBJECT
public:
    // syncDir: the login's sync folder.
    explicit ExplorerMonitor(const QString &syncDir, QObject *parent = nullptr);
    ~ExplorerMonitor() override;

    // Called once by the hub after it made its connections: closes the windows showing the
    // sync folder's navigation entry, docks into a front window that already shows the folder
    // by its path (unless it holds our panel), and starts listening to the desktop.
    void startMonitoring();

    // The file-manager window last reported as showing the sync folder; kept after a leave.
    FileManagerWindowId currentWindow() const { return _currentWindow; }

    // Whether the window (or, for 0, the front file-manager window, and after it every window
    // whose address cannot be read, in z-order) shows the sync folder's entry or a folder
    // inside syncDir on whole names. *window becomes the window whose address was read.
    bool isSyncFolderWindow(const QString &syncDir, FileManagerWindowId &window) const;
    // Closes every window showing the sync folder's navigation entry (not those showing it by
    // its path).
    void closeAllSyncDir();
    // Whether the front file-manager window holds our panel.
    bool isExplorerPanelWidgetExist() const;

    bool isSelectionTracking() const { return _selectionTracking; }
    bool isLocationTracking() const { return _locationTracking; }

signals:
    void explorerLeaveOurFavourFolder();
    // path and names are empty when the foreground check raised it.
    void explorerEnterOurFavourFolder(FileManagerWindowId window, const QString &path, const QStringList &names);
    // Part of the interface the hub connects; the monitor reports selections through
    // explorerEnterOurFavourFolder, so nothing emits it.
    void explorerSelectionChanged(const QString &path, const QStringList &names);
    void explorerResized();

protected slots:
    void processForgroundChanged();
    void explorerLocationChanged();
    void explorerCaptureEnd();
    void explorerSelectionChanged2();
    void checkIfNeedNotifySelectionChanged();
    void checkIfNeedNotifySizeChanged();
    void addressBarValueChanged();

private:
    void stopSelectionTracking();
    void checkForegroundWindow();
    // A desktop event that may have changed the front folder; counts once monitoring started.
    void desktopChanged();
    // Enter or leave for the last file-manager window that came to the front; withSelection:
    // the enter carries the window's folder and selected names.
    void checkLastForegroundWindow(bool withSelection);

    const QString _syncDir;
    FileManagerWindowId _currentWindow = 0;
    bool _started = false;
    bool _selectionTracking = false;
    bool _locationTracking = false;
    QTimer _selectionTimer;
    QTimer _sizeTimer;
    QTimer _foregroundTimer;
};
