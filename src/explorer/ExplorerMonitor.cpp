#include "ExplorerMonitor.h"

#include "FileSystemHelpers.h"

#include <QtDebug>

namespace {

// Long enough to merge the desktop's bursts (a navigation raises several address, focus and
// foreground events), short enough that the panel follows the window without a visible lag.
constexpr int kBurstMs = 100;

// Selector of getExplorerWindowPathAndSelection: the folder and the selected names.
constexpr int kFolderAndSelection = 3;

} // namespace

ExplorerMonitor::ExplorerMonitor(const QString &syncDir, QObject *parent)
    : QObject(parent)
    , _syncDir(syncDir)
{
    for (QTimer *timer : {&_selectionTimer, &_sizeTimer, &_foregroundTimer}) {
        timer->setSingleShot(true);
        timer->setInterval(kBurstMs);
    }
    connect(&_foregroundTimer, &QTimer::timeout, this, &ExplorerMonitor::processForgroundChanged);
    connect(&_selectionTimer, &QTimer::timeout, this, &ExplorerMonitor::checkIfNeedNotifySelectionChanged);
    connect(&_sizeTimer, &QTimer::timeout, this, &ExplorerMonitor::checkIfNeedNotifySizeChanged);

    // Everything that may have put another folder in front of the user leads to one foreground
    // check; the boolean arguments do not matter: a switch to another program is checked too
    // and finds the last file-manager window unchanged.
    const FileManagerWindows *windows = FileManagerWindows::installed();
    connect(windows, &FileManagerWindows::foregroundChanged, this, [this] { desktopChanged(); });
    connect(windows, &FileManagerWindows::captureEnded, this, [this] { desktopChanged(); });
    connect(windows, &FileManagerWindows::minimiseEnded, this, [this] { desktopChanged(); });
    connect(windows, &FileManagerWindows::addressChanged, this, [this] { desktopChanged(); });
    // Selections and view moves matter only while a window is followed; the desktop raises
    // them for every file-manager window, all the time.
    connect(windows, &FileManagerWindows::selectionChanged, this, [this] {
        if (_selectionTracking)
            explorerSelectionChanged2();
    });
    connect(windows, &FileManagerWindows::viewMovedOrResized, this, [this] {
        if (_locationTracking)
            explorerLocationChanged();
    });
}

ExplorerMonitor::~ExplorerMonitor()
{
    // Nothing pending may fire into a half-destroyed monitor; the connections to the desktop
    // go with the object.
    _started = false;
    stopSelectionTracking();
    _locationTracking = false;
    _sizeTimer.stop();
    _foregroundTimer.stop();
}

void ExplorerMonitor::startMonitoring()
{
    // Windows on the navigation entry would show the folder without the panel; the user opens
    // it again by its path.
    closeAllSyncDir();
    if (!isExplorerPanelWidgetExist()) {
        FileManagerWindowId window = 0;
        if (isSyncFolderWindow(_syncDir, window)) {
            _currentWindow = window;
            QString path;
            QStringList names;
            getExplorerWindowPathAndSelection(window, path, names, kFolderAndSelection);
            // The location tracking waits for the first foreground check.
            emit explorerEnterOurFavourFolder(window, path, names);
        }
    }
    _started = true;
}

bool ExplorerMonitor::isSyncFolderWindow(const QString &syncDir, FileManagerWindowId &window) const
{
    const FileManagerWindows *windows = FileManagerWindows::installed();
    const QList<FileManagerWindowId> zOrder = windows->topLevelWindows();
    FileManagerWindowId current = window;
    if (!current) {
        if (zOrder.isEmpty())
            return false;
        current = zOrder.first();
    }
    for (;;) {
        FileManagerAddress address;
        if (windows->readAddress(current, &address)) {
            window = current;
            if (address.syncFolderEntry)
                return true;
            return !address.folder.isEmpty() && gAppIsSubPath(syncDir, address.folder);
        }
        // A window laid out otherwise tells nothing; the one behind it may.
        const int next = zOrder.indexOf(current) + 1;
        if (next <= 0 || next >= zOrder.size())
            return false;
        current = zOrder.at(next);
    }
}

void ExplorerMonitor::closeAllSyncDir()
{
    FileManagerWindows *windows = FileManagerWindows::installed();
    // A copy: closing a window takes it out of the z-order.
    const QList<FileManagerWindowId> zOrder = windows->topLevelWindows();
    for (const FileManagerWindowId id : zOrder) {
        FileManagerAddress address;
        if (windows->readAddress(id, &address) && address.syncFolderEntry)
            windows->closeWindow(id);
    }
}

bool ExplorerMonitor::isExplorerPanelWidgetExist() const
{
    const FileManagerWindows *windows = FileManagerWindows::installed();
    const QList<FileManagerWindowId> zOrder = windows->topLevelWindows();
    if (zOrder.isEmpty() || !windows->holdsPanel(zOrder.first()))
        return false;
    qInfo() << "ExplorerPanelWidget is exist";
    return true;
}

void ExplorerMonitor::processForgroundChanged()
{
    _selectionTracking = true;
    checkForegroundWindow();
    // The window may have been laid out anew; the panel follows once it has settled.
    _sizeTimer.start();
}

void ExplorerMonitor::explorerLocationChanged()
{
    _sizeTimer.start();
}

void ExplorerMonitor::explorerCaptureEnd()
{
    _sizeTimer.start();
}

void ExplorerMonitor::explorerSelectionChanged2()
{
    _selectionTimer.start();
}

void ExplorerMonitor::checkIfNeedNotifySelectionChanged()
{
    checkLastForegroundWindow(true);
}

void ExplorerMonitor::checkIfNeedNotifySizeChanged()
{
    emit explorerResized();
}

void ExplorerMonitor::addressBarValueChanged()
{
    _foregroundTimer.start();
}

void ExplorerMonitor::stopSelectionTracking()
{
    _selectionTracking = false;
    _selectionTimer.stop();
}

void ExplorerMonitor::checkForegroundWindow()
{
    checkLastForegroundWindow(false);
}

void ExplorerMonitor::desktopChanged()
{
    if (_started)
        addressBarValueChanged();
}

void ExplorerMonitor::checkLastForegroundWindow(bool withSelection)
{
    // Only a file-manager window coming to the front changes this window, so a switch to
    // another program examines the same window again and keeps the panel.
    FileManagerWindowId window = FileManagerWindows::installed()->lastForegroundWindow();
    if (isSyncFolderWindow(_syncDir, window)) {
        QString path;
        QStringList names;
        if (withSelection)
            getExplorerWindowPathAndSelection(window, path, names, kFolderAndSelection);
        _locationTracking = true;
        // The controller reads the window back while it docks.
        _currentWindow = window;
        emit explorerEnterOurFavourFolder(window, path, names);
    } else if (_currentWindow == window) {
        stopSelectionTracking();
        _locationTracking = false;
        emit explorerLeaveOurFavourFolder();
    }
}
