#pragma once

#include "ExpectedLocalChanges.h"
#include "LocalChangeIgnoreList.h"
#include "LocalServicesHub.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class CloudFileEditHandle;
class DirChangeHandle;
class DirWatcher;
class ExplorerMonitor;
class ExplorerPanel;
class QThread;
class StatusService;
class SyncEngine;

// The local services of a login, made when the login completes and ended at logout: it owns
// the login's sync engine, watches the sync folder and hands the folder watcher's reports to
// the change handler (its own thread) and to the online-edit handler, answers the
// file-manager extensions' status socket, docks the side panel into file-manager windows
// showing the sync folder, and keeps the record of the changes the program itself is making
// there (so they are not reported back as the user's changes).
//
// It makes the table of unsynced items afresh for each login and drops it at the end. The
// services end with quit() and wait(), never by terminating a thread: a client that stopped
// mid-request holds nothing up, because clients are objects on the status thread.
// GUI thread, except where a function says otherwise.
class CacheService : public LocalServicesHub, public LocalChangeIgnoreList
{
    Q_OBJECT
public:
    explicit CacheService(const QString &syncDir);
    ~CacheService() override;

    bool isRunning() const override { return _running; }

    // The overlay state of a local path: 0 not an item of the sync folder, 2 synced, 3 not
    // yet synced (the item or something below it waits for a run, or the lookup failed).
    // Any thread.
    int statusOfPath(const QString &fullPath);
    // Whether a change of the item does not matter to the sync (the change handler's rule).
    // Any thread.
    bool isIgnoredPath(const QString &itemPath) const;
    // Expects one change of any kind at the item, for steps that cannot say which (the
    // expected changes take the precise ones). Any thread.
    void addIgnoredPath(const QString &itemPath) override;
    bool holdsPaths() const override { return _expectedChanges.changedSinceRunStart(); }
    ExpectedLocalChanges &expectedChanges() { return _expectedChanges; }

    SyncEngine *syncEngine() const override { return _syncEngine.get(); }
    // Watches the file-manager windows for the side panel.
    ExplorerMonitor *explorerMonitor() const { return _explorerMonitor.get(); }
    FileManagerWindowId explorerWindowShowingSyncDir() const override;
    // Docks the side panel into them.
    ExplorerPanel *explorerPanel() const { return _explorerPanel; }
    const QString &syncDir() const { return _syncDir; }

    // The tests' handles on the watcher's recent-name window and on the threads whose end
    // they check; nothing else uses them. The watcher is null once it has ended.
    DirWatcher *folderWatcher() const;
    QThread *statusService() const;
    QThread *changeHandlerThread() const { return _handlerThread.get(); }

private slots:
    void syncFinished();
    void statusServiceStarted();

private:
    void prepareUnsyncedTable();
    void dropUnsyncedTable();
    void connectEngine();
    void connectWatcher();
    void connectExplorerMonitor();

    bool _running = false;
    const QString _syncDir;
    // A watcher whose run ends at once (the folder is missing, no inotify) deletes itself.
    QPointer<DirWatcher> _watcher;
    std::unique_ptr<StatusService> _statusService;
    std::unique_ptr<SyncEngine> _syncEngine;
    std::unique_ptr<ExplorerMonitor> _explorerMonitor;
    ExplorerPanel *_explorerPanel = nullptr; // child, deleted after the engine
    const QString _databasePath;
    QMutex _statusMutex;
    ExpectedLocalChanges _expectedChanges;
    std::unique_ptr<DirChangeHandle> _changeHandle;
    std::unique_ptr<QThread> _handlerThread;
    CloudFileEditHandle *_fileEditHandle = nullptr; // child
};
