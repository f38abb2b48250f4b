#include "SyncRunDriver.h"

#include "FileSyncerQueue.h"
#include "RecordingIgnoreList.h"
#include "SyncFolderFixture.h"
#include "TransferSyncHooks.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

#include <atomic>

SyncRunDriver::SyncRunDriver(SyncFolderFixture &folder)
    : _folder(folder)
    , _relay(std::make_unique<FileSyncerQueue>())
    , _ignoreList(std::make_unique<RecordingIgnoreList>())
{
}

SyncRunDriver::~SyncRunDriver()
{
    if (_engine) {
        activate();
        _engine.reset();
    }
    _folder.session().setSyncEngine(nullptr);
    _folder.session().setFileSyncerQueue(nullptr);
}

SyncEngine &SyncRunDriver::engine()
{
    if (!_engine) {
        _folder.activate();
        _engine = std::make_unique<SyncEngine>(_folder.syncDir());
        QObject::connect(_engine.get(), &SyncEngine::syncProgressChanged, [this](SyncEngine::State state, const QString &text) {
            if (_latestSyncingOnly && state == SyncEngine::Syncing && !_reports.isEmpty()
                && _reports.constLast().state == SyncEngine::Syncing)
                _reports.last().text = text;
            else
                _reports.append({state, text});
        });
        QObject::connect(_engine.get(), &SyncEngine::startSearch, _relay.get(), &FileSyncerQueue::startSearchSlot);
        QObject::connect(_engine.get(), &SyncEngine::syncFinished, _relay.get(), &FileSyncerQueue::syncFinshedSlot);
        activate();
    }
    return *_engine;
}

FileSyncerQueue &SyncRunDriver::relay()
{
    return *_relay;
}

RecordingIgnoreList &SyncRunDriver::ignoreList()
{
    return *_ignoreList;
}

void SyncRunDriver::activate()
{
    _folder.activate();
    _folder.session().setFileSyncerQueue(_relay.get());
    _folder.session().setSyncEngine(_engine.get());
    LocalChangeIgnoreList::install(_ignoreList.get());
    if (_engine)
        TransferSyncHooks::install(_engine->transferHooks());
}

bool SyncRunDriver::waitForEnd(int from, int timeoutMs)
{
    return QTest::qWaitFor(
        [this, from] {
            for (int i = from; i < _reports.size(); ++i) {
                const SyncEngine::State state = _reports.at(i).state;
                if (state == SyncEngine::Finished || state == SyncEngine::Paused || state == SyncEngine::Failed)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool SyncRunDriver::syncOnce(int timeoutMs)
{
    // No folder watcher records changes here: every cycle walks the whole folder.
    return cycle(true, timeoutMs);
}

bool SyncRunDriver::syncOnceAsWatched(int timeoutMs)
{
    return cycle(false, timeoutMs);
}

bool SyncRunDriver::cycle(bool wholeFolder, int timeoutMs)
{
    SyncEngine &syncEngine = engine();
    activate();
    // A cycle the engine began by itself (a follow-up walk for files that were settling) may
    // have walked before the test's last change: the test's cycle comes after it.
    if (syncEngine.state() == SyncEngine::Analysing || syncEngine.state() == SyncEngine::Syncing) {
        if (!waitForEnd(_reports.size(), timeoutMs))
            return false;
    }
    const int from = _reports.size();
    // A new engine's first walk covers the whole folder whatever is asked.
    if (wholeFolder)
        syncEngine.setFilterChanged(true);
    syncEngine.triggerTimeout();
    return waitForEnd(from, timeoutMs) && syncEngine.state() == SyncEngine::Finished;
}

bool SyncRunDriver::settle(const QString &path)
{
    // Times one second apart, far enough in the past, never the same twice in a process.
    static std::atomic<qint64> next{QDateTime::currentSecsSinceEpoch() - 30 * 24 * 3600};
    QFile file(_folder.localPath(path));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.setFileTime(QDateTime::fromSecsSinceEpoch(next++), QFileDevice::FileModificationTime);
}
