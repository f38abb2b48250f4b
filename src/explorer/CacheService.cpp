#include "CacheService.h"

#include "CloudFileEditHandle.h"
#include "DirChangeHandle.h"
#include "DirWatcher.h"
#include "ExplorerMonitor.h"
#include "ExplorerPanel.h"
#include "FileSyncerQueue.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "StatusService.h"
#include "SyncEngine.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace {

constexpr int StatusOutside = 0;
constexpr int StatusSynced = 2;
constexpr int StatusUnsynced = 3;

} // namespace

CacheService::CacheService(const QString &syncDir)
    : _syncDir(syncDir)
    , _databasePath(gAppUserDatabasePathOf(syncDir))
{
    _changeHandle = std::make_unique<DirChangeHandle>(_syncDir, _expectedChanges);
    _handlerThread = std::make_unique<QThread>();
    _changeHandle->moveToThread(_handlerThread.get());
    _fileEditHandle = new CloudFileEditHandle(_syncDir, this);
    _watcher = new DirWatcher(_syncDir);
    // The name is read once, here on the GUI thread: the socket listens under one name for the
    // whole login (another sync folder means another login and another hub).
    _statusService = std::make_unique<StatusService>(_syncDir, cacheStatusPipeName());

    LocalChangeIgnoreList::install(this);
    ExpectedLocalChanges::install(&_expectedChanges);
    prepareUnsyncedTable();
    _syncEngine = std::make_unique<SyncEngine>(_syncDir);
    _changeHandle->setSyncEngine(_syncEngine.get());
    _explorerPanel = new ExplorerPanel(this);
    _explorerMonitor = std::make_unique<ExplorerMonitor>(_syncDir);

    connectEngine();
    connectWatcher();
    connectExplorerMonitor();
    connect(_statusService.get(), &QThread::started, this, &CacheService::statusServiceStarted, Qt::QueuedConnection);

    _handlerThread->start();
    _watcher->start();
    // Queued: whoever made the hub connects to its notices (the tray's) before the first
    // cycle can report anything.
    QMetaObject::invokeMethod(_syncEngine.get(), &SyncEngine::triggerTimeout, Qt::QueuedConnection);
    _explorerMonitor->startMonitoring();
    _statusService->start();
}

CacheService::~CacheService()
{
    // An engine ended mid-run still reports the run's end (stopSync); nothing of the hub that
    // hears it is left by then.
    disconnect(_syncEngine.get(), nullptr, this, nullptr);
    if (_watcher && _watcher->isRunning()) {
        _watcher->quit();
        _watcher->wait();
    }
    // Its finished() already asked for its deletion.
    _watcher = nullptr;
    _handlerThread->quit();
    _handlerThread->wait();
    _handlerThread.reset();
    _changeHandle.reset();
    _explorerMonitor.reset();
    // The panel is told nothing more by an engine that ends.
    disconnect(_syncEngine.get(), nullptr, _explorerPanel, nullptr);
    _syncEngine.reset();
    // Gives a docked panel's window its full width back.
    delete _explorerPanel;
    _explorerPanel = nullptr;
    // After the engine: the remote changes of its last run still see the list.
    ExpectedLocalChanges::uninstall(&_expectedChanges);
    LocalChangeIgnoreList::uninstall(this);
    // Its clients and its socket file end with its event loop, on its own thread.
    _statusService->quit();
    _statusService->wait();
    _statusService.reset();
    dropUnsyncedTable();
}

DirWatcher *CacheService::folderWatcher() const
{
    return _watcher;
}

FileManagerWindowId CacheService::explorerWindowShowingSyncDir() const
{
    return _explorerMonitor ? _explorerMonitor->currentWindow() : 0;
}

QThread *CacheService::statusService() const
{
    return _statusService.get();
}

int CacheService::statusOfPath(const QString &fullPath)
{
    QMutexLocker lock(&_statusMutex);
    // Whole components of the folder, once, after cleaning: "<sync>2/a", "<sync>/a/../../x",
    // another letter case of the folder and names holding "\" are no items of it.
    const QString itemPath = gAppItemPathFromLocal(_syncDir, fullPath);
    if (itemPath.isNull())
        return StatusOutside;
    // Opening a missing database would make it, and the hidden folder, anew.
    if (!QFileInfo::exists(_databasePath))
        return StatusUnsynced;
    bool ok = false;
    const bool unsynced = UserDatabase(_databasePath).isItemUnsynced(itemPath, &ok);
    // A lookup that failed is no proof of "synced".
    return !ok || unsynced ? StatusUnsynced : StatusSynced;
}

bool CacheService::isIgnoredPath(const QString &itemPath) const
{
    return _changeHandle->isIgnoredPath(itemPath);
}

void CacheService::addIgnoredPath(const QString &itemPath)
{
    _expectedChanges.expectAnyChange(itemPath);
}

void CacheService::syncFinished()
{
    // The expectations of the run's own changes stay until their reports consume them or
    // they expire; the next change of a name the watcher reported lately is reported again.
    _expectedChanges.runEnded();
    if (_watcher)
        _watcher->clearRecentNames();
    // The engine ignores triggers while it analyses or syncs: a change recorded meanwhile
    // gets a run of its own now rather than at the next resync. A paused engine stays paused
    // (its rows wait for the run after the pause).
    if (_changeHandle->takeChangeDuringRun()) {
        QMetaObject::invokeMethod(
            _syncEngine.get(),
            [engine = _syncEngine.get()] {
                if (engine->state() != SyncEngine::Paused)
                    engine->triggerForLocalChange();
            },
            Qt::QueuedConnection);
    }
}

void CacheService::statusServiceStarted()
{
    // Also when the socket could not listen (a refused runtime folder): the main window must
    // not stay shut for want of overlay icons.
    _running = true;
    emit cacheReady();
}

void CacheService::prepareUnsyncedTable()
{
    // Afresh for each login: rows of an earlier login tell nothing about this one.
    if (!QFileInfo(_databasePath).isFile()) {
        qWarning() << "no user database to make the unsynced items table in:" << _databasePath;
        return;
    }
    if (!UserDatabase(_databasePath).initializeTempUnyncedTable())
        qWarning() << "the unsynced items table could not be made in" << _databasePath;
}

void CacheService::dropUnsyncedTable()
{
    if (!QFileInfo(_databasePath).isFile())
        return;
    if (!UserDatabase(_databasePath).unintializeTempUnsyncedTable())
        qWarning() << "the unsynced items table could not be dropped in" << _databasePath;
}

void CacheService::connectEngine()
{
    SyncEngine *engine = _syncEngine.get();
    SessionServices *session = SessionServices::installed();
    if (FileSyncerQueue *relay = session ? session->fileSyncerQueue() : nullptr) {
        connect(engine, &SyncEngine::startSearch, relay, &FileSyncerQueue::startSearchSlot);
        connect(engine, &SyncEngine::syncFinished, relay, &FileSyncerQueue::syncFinshedSlot);
    } else {
        qInfo() << "no sync progress relay: the sync views do not follow the engine";
    }
    connect(engine, &SyncEngine::syncFinished, this, &CacheService::syncFinished);
    connect(engine, &SyncEngine::stopSync, this, &CacheService::syncFinished);
    connect(engine, &SyncEngine::syncFolderUnavailable, this, &LocalServicesHub::showTrayToolTip);
    connect(engine, &SyncEngine::syncFolderUnavailable, this, &LocalServicesHub::syncFolderUnavailable);
}

void CacheService::connectWatcher()
{
    DirWatcher *watcher = _watcher;
    _changeHandle->connectWatcher(watcher);
    connect(watcher, &QThread::finished, watcher, &QObject::deleteLater);
    _fileEditHandle->watchFolder(watcher);
    _syncEngine->watchFolder(watcher);
    // Beyond the system's watch limit some folders are not watched: only whole walks find
    // their changes.
    connect(watcher, &DirWatcher::watchLimitReached, this, [this](const QString &message) {
        _syncEngine->setAlwaysWalkWholeFolder(true);
        emit showTrayToolTip(message);
    });
}

void CacheService::connectExplorerMonitor()
{
    ExplorerMonitor *monitor = _explorerMonitor.get();
    ExplorerPanel *panel = _explorerPanel;
    connect(monitor, &ExplorerMonitor::explorerLeaveOurFavourFolder, panel, &ExplorerPanel::explorerLeaveOurFavourFolder);
    connect(monitor, &ExplorerMonitor::explorerEnterOurFavourFolder, panel, &ExplorerPanel::explorerEnterOurFavourFolder);
    connect(monitor, &ExplorerMonitor::explorerSelectionChanged, panel,
            qOverload<const QString &, const QStringList &>(&ExplorerPanel::explorerSelectionChanged));
    connect(monitor, &ExplorerMonitor::explorerResized, panel, &ExplorerPanel::explorerResized);
}
