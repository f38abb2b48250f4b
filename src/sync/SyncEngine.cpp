#include "SyncEngine.h"

#include "AppPaths.h"
#include "DirWalker.h"
#include "DirWatcher.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "FileSyncLog.h"
#include "LocalFolderMoves.h"
#include "LocalRemovals.h"
#include "SessionTimers.h"
#include "SettledChecksum.h"
#include "SyncEngineTransferHooks.h"
#include "SyncPaths.h"
#include "SyncRestClient.h"
#include "UserDatabase.h"
#include "WebFilterFormatTask.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace {

const QString kAnalysingText = QStringLiteral("正在查找文件变化…");
const QString kSyncingText = QStringLiteral("同步中…");
const QString kUploadingText = QStringLiteral("正在上传%1个文件");
const QString kDownloadingText = QStringLiteral("正在下载%1个文件");
const QString kFinishedText = QStringLiteral("同步已完成");
const QString kFinishedWithConflictsText = QStringLiteral("同步已完成(解决冲突)");
const QString kFinishedWithFailuresText = QStringLiteral("部分文件同步失败，稍后重试");
const QString kPausedText = QStringLiteral("同步已暂停");
// A failed run is not a pause: nobody paused it, and its retry comes by itself.
const QString kFailedText = QStringLiteral("同步未完成，稍后自动重试");
const QString kNoSyncFolderText = QStringLiteral("找不到同步文件夹，同步已暂停");
const QString kNoSyncFolderMessage =
    QStringLiteral("找不到同步文件夹“%1”（磁盘未连接或文件夹已被移走）。同步已暂停，没有任何文件被删除；请恢复该文件夹后再同步。");
const QString kSyncFolderLinkText = QStringLiteral("同步盘目录变成了链接，同步已暂停");
const QString kSyncFolderLinkMessage =
    QStringLiteral("同步盘目录“%1”变成了指向其他位置的链接。同步已暂停，没有任何文件被发送、下载或删除；"
                   "请把文件夹移回原处后再同步。");

// How long after a file may have settled its follow-up walk comes; also the soonest a
// follow-up comes after a run that outlasted the files' settling.
constexpr qint64 kSettleMarginMs = 500;
// A local change waits for a cycle armed to start within this time rather than start one:
// the most a follow-up walk for files settling is ever armed ahead.
constexpr qint64 kLocalChangeGatherMs = SettledChecksum::SettleMs + kSettleMarginMs;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The sync conflict states of the log (2, 4 and 8).
constexpr int kConflictStates = FileSyncLog::ConflictA | FileSyncLog::ConflictB | FileSyncLog::ConflictC;

// The hidden folder holds the database: without both the folder is not the one that was synced.
bool isSyncFolderPresent(const QString &syncDir)
{
    return gAppSyncFolderPresence(syncDir) == SyncFolderPresence::Present;
}

} // namespace

SyncEngine::SyncEngine(const QString &syncDirPath)
    : _syncDirPath(syncDirPath)
    , _walker(std::make_unique<DirWalker>(syncDirPath))
    , _resyncTimer(std::make_unique<QTimer>())
    , _filterTask(std::make_unique<WebFilterFormatTask>())
    , _filterFallbackTimer(std::make_unique<QTimer>())
    , _uploadBatchSize(SyncRestClient::DefaultUploadBatchSize)
    , _folderMoves(std::make_shared<LocalFolderMoves>())
    , _localRemovals(std::make_shared<LocalRemovals>())
{
    // The windows may receive the progress queued.
    qRegisterMetaType<SyncEngine::State>("SyncEngine::State");
    _walker->setObjectName(QStringLiteral("vek-sync-walk"));
    _resyncTimer->setSingleShot(true);
    _filterFallbackTimer->setSingleShot(true);
    connect(_walker.get(), &DirWalker::dirWalked, this, &SyncEngine::walkerDirWalked);
    connect(_walker.get(), &DirWalker::syncFolderUnavailable, this, &SyncEngine::walkerFoundNoSyncFolder);
    connect(_walker.get(), &QThread::finished, this, [this] {
        if (std::exchange(_walkAgainDue, false) && state() == Analysing)
            beginWalk();
    });
    connect(_resyncTimer.get(), &QTimer::timeout, this, &SyncEngine::triggerTimeout);
    connect(_filterFallbackTimer.get(), &QTimer::timeout, this, &SyncEngine::webFilterFormatTriggerTimeout);
    connect(this, &SyncEngine::requsetHttpFilterFormat, this, &SyncEngine::requsetHttpFilterFormatTask);
    connect(this, &SyncEngine::localChangeRecorded, this, &SyncEngine::startCycleForLocalChange);
    connect(_filterTask.get(), QOverload<>::of(&WebFilterFormatTask::requestDidFinishLoad), this,
            &SyncEngine::webFilterFormatrequestDidFinishLoad);
    connect(_filterTask.get(), QOverload<>::of(&WebFilterFormatTask::requestDidFailLoad), this,
            &SyncEngine::webFilterFormatrequestDidFinishLoad);
    connect(_filterTask.get(), &WebFilterFormatTask::filtersChanged, this, [this] { setFilterChanged(true); });
    _transferHooks = std::make_unique<SyncEngineTransferHooks>(*this);
    _walker->setLocalRemovals(_localRemovals);
}

SyncEngine::~SyncEngine()
{
    _resyncTimer->stop();
    _filterFallbackTimer->stop();
    stopRunAndWalker();
    setState(Paused);
    _run.reset();
    _transferHooks.reset();
    _walker.reset();
}

TransferSyncHooks *SyncEngine::transferHooks() const
{
    return _transferHooks.get();
}

void SyncEngine::setFilterChanged(bool changed)
{
    _walker->setFullWalk(changed);
}

void SyncEngine::setAlwaysWalkWholeFolder(bool always)
{
    _alwaysWalkWholeFolder = always;
    if (always)
        setFilterChanged(true);
}

void SyncEngine::setConflictsFound(bool found)
{
    _conflictsFound.store(found);
}

void SyncEngine::noteDownloadGoneOnServer(const GoneDownloads::Download &download)
{
    _downloadGoneInRun.store(true);
    _goneDownloads.add(download);
}

void SyncEngine::stopSyncing(bool showPaused)
{
    _resyncTimer->stop();
    _filterFallbackTimer->stop();
    stopRunAndWalker();
    setState(Paused);
    if (showPaused)
        report(Paused, kPausedText);
}

int SyncEngine::retryDelayMs() const
{
    return _retryArmed && _resyncTimer->isActive() ? _resyncTimer->interval() : 0;
}

qint64 SyncEngine::nextCycleDueMs() const
{
    return _resyncTimer->isActive() ? nowMs() + _resyncTimer->remainingTime() : 0;
}

void SyncEngine::networkStateChanged(bool online)
{
    // Either way the next try may fare differently from the last: the back-off starts again.
    qDebug() << "the network changed, online:" << online << "; retries start again from their first step";
    const bool waiting = retryDelayMs() > 0;
    _retryStepMs = 0;
    if (!waiting)
        return;
    const int first = nextRetryStep();
    _resyncTimer->start(qMin(_resyncTimer->remainingTime(), first));
}

void SyncEngine::noteLocalRemoval(const QString &itemPath)
{
    _localRemovals->record(itemPath, nowMs());
}

void SyncEngine::setBeforeWalk(std::function<void()> step)
{
    _walker->setBeforeWalk(std::move(step));
}

void SyncEngine::watchFolder(DirWatcher *watcher)
{
    _watcher = watcher;
    connect(watcher, &DirWatcher::fullWalkNeeded, this, &SyncEngine::fullWalkNeeded);
    connect(watcher, &DirWatcher::unsyncableNameChanged, this, &SyncEngine::unsyncableNameChanged);
    connect(watcher, &DirWatcher::syncFolderGone, this, &SyncEngine::watchedSyncFolderGone);
    // Recorded on the watcher's thread as it reports them: a download that ends right after
    // the user renamed its folder must find the folder's new place.
    std::shared_ptr<LocalFolderMoves> moves = _folderMoves;
    const QString syncDir = _syncDirPath;
    connect(
        watcher, &DirWatcher::fsFileRenamedEvent, this,
        [moves, syncDir](const QString &newName, const QString &oldName) {
            const QString newItemPath = QLatin1Char('\\') + newName;
            if (gAppIsRealFolder(gAppLocalPathFromItem(syncDir, newItemPath)))
                moves->record(newItemPath, QLatin1Char('\\') + oldName);
        },
        Qt::DirectConnection);
}

QString SyncEngine::movedFolderOf(const QString &itemPath) const
{
    return _folderMoves->movedPathOf(itemPath);
}

bool SyncEngine::isLocallyModified(const QString &itemPath) const
{
    return _run && _run->isModified(itemPath);
}

QString SyncEngine::walkedPathByRid(const QString &rid, int kind) const
{
    return _run ? _run->walkedPathByRid(rid, kind) : QString();
}

void SyncEngine::triggerTimeout()
{
    const State current = state();
    if (current == Analysing || current == Syncing)
        return;
    emit requsetHttpFilterFormat();
}

void SyncEngine::syncNow()
{
    const State current = state();
    if (current == Analysing || current == Syncing)
        return;
    _wholeWalkAsked.store(true);
    triggerTimeout();
}

void SyncEngine::triggerForLocalChange()
{
    const State current = state();
    if (current == Analysing || current == Syncing)
        return;
    emit localChangeRecorded();
}

void SyncEngine::startCycleForLocalChange()
{
    const qint64 due = nextCycleDueMs();
    if (due > 0 && due - nowMs() <= kLocalChangeGatherMs) {
        qDebug() << "a local change waits for the cycle due in" << due - nowMs() << "ms, whose walk covers it";
        return;
    }
    triggerTimeout();
}

void SyncEngine::requsetHttpFilterFormatTask()
{
    // Two triggers from another thread may both pass the guard before the first queued call
    // runs: the second must not restart the cycle the first began.
    const State current = state();
    if (current == Analysing || current == Syncing)
        return;
    // Checked before anything of the cycle runs: opening the user's database (the filter
    // reply does) would make an empty hidden folder in place of the missing one.
    if (!isSyncFolderPresent(_syncDirPath)) {
        walkerFoundNoSyncFolder(_syncDirPath);
        return;
    }
    _resyncTimer->stop();
    // What the server moved is known again from this cycle's run.
    _walker->clearMovedOnServer();
    setState(Analysing);
    report(Analysing, kAnalysingText);
    emit startSearch();
    _walkStartedThisCycle = false;
    _filterFallbackTimer->start(SessionTimers::interval(SessionTimers::SyncFilterFallback));
    _filterTask->request();
}

void SyncEngine::webFilterFormatrequestDidFinishLoad()
{
    startWalk();
}

void SyncEngine::webFilterFormatTriggerTimeout()
{
    startWalk();
}

void SyncEngine::startWalk()
{
    _filterFallbackTimer->stop();
    // The filter reply, its failure and the fallback each arrive once per cycle at most in
    // time; whichever comes later must not walk again and replace the run the first began.
    if (state() != Analysing || _walkStartedThisCycle)
        return;
    _walkStartedThisCycle = true;
    // Back after it was found away: what happened to it meanwhile only a whole walk finds.
    if (std::exchange(_syncFolderWasAway, false))
        setFilterChanged(true);
    if (_watcher && !_watcher->watchesFolderOnDisk()) {
        // Another folder stands where the watched one was (deleted and put back, restored from
        // a copy): no change of it would ever be reported. It is watched before it is walked,
        // so a change the walk misses is reported, and the walk covers the whole folder.
        qInfo().noquote() << "the sync folder is not the one watched; it is watched anew and walked whole";
        setFilterChanged(true);
        _watcher->watchAgain(this, [this] {
            if (state() == Analysing)
                beginWalk();
        });
        return;
    }
    beginWalk();
}

void SyncEngine::beginWalk()
{
    _walkAgainDue = false;
    // What the watcher saw moved until now, this walk finds, and its run records.
    _folderMoves->clear();
    _failuresBeforeWalk = lastFailureLogId();
    if (wholeWalkDue())
        setFilterChanged(true);
    if (_walker->isFullWalk())
        _lastWholeWalkMs = nowMs();
    _walker->start(QThread::InheritPriority);
}

bool SyncEngine::wholeWalkDue()
{
    if (_wholeWalkAsked.exchange(false))
        return true;
    return nowMs() - _lastWholeWalkMs >= SessionTimers::interval(SessionTimers::SyncResync);
}

void SyncEngine::walkerDirWalked(const WalkResult &walked)
{
    // A walk that ended just as the engine was paused is not a reason to sync.
    if (state() != Analysing) {
        qDebug() << "a walk result arrived while the engine is" << state() << ": ignored";
        return;
    }
    dirWalked(walked);
}

void SyncEngine::dirWalked(const WalkResult &walked)
{
    emit dirAnalyzed(walked);
    if (!isSyncFolderPresent(_syncDirPath)) {
        walkerFoundNoSyncFolder(_syncDirPath);
        return;
    }
    // The previous run's applier is stopped before the run goes, so that it never asks
    // about a run that is half destroyed.
    if (_run)
        _run->stopSync();
    _run.reset();
    // A run starts now: no timer may start another one while it goes.
    _resyncTimer->stop();
    _failuresBeforeRun = _failuresBeforeWalk.value_or(lastFailureLogId());
    _failuresBeforeWalk.reset();
    _transferFailedInRun.store(false);
    _downloadKeptInRun.store(false);
    _downloadGoneInRun.store(false);
    _goneDownloads.take();
    _notSyncedInRun = walked.notSynced;
    _marksWalkedUpTo = walked.marksWalkedUpTo;
    _run = std::make_unique<SyncRestClient>(walked);
    SyncRestClient *run = _run.get();
    run->setEngine(this);
    run->setUploadBatchSize(_uploadBatchSize);
    connect(run, &SyncRestClient::restSyncFinished, this, &SyncEngine::restSyncFinished);
    connect(run, &SyncRestClient::restSyncingFileUp, this, &SyncEngine::restSyncingFileUp);
    connect(run, &SyncRestClient::restSyncingFileDown, this, &SyncEngine::restSyncingFileDown);
    connect(run, &SyncRestClient::restSyncingMetadata, this, &SyncEngine::restSyncingMetadata);
    connect(run, &SyncRestClient::walkAgainNeeded, this, &SyncEngine::walkAgain);
    connect(this, &SyncEngine::startSync, run, &SyncRestClient::sync);
    connect(this, &SyncEngine::stopSync, run, &SyncRestClient::stopSync);
    setState(Syncing);
    report(Syncing, _progressText);
    emit startSync();
}

void SyncEngine::walkAgain(const QStringList &movedRids)
{
    if (!isFromCurrentRun() || state() != Syncing)
        return;
    // The same cycle goes on: the run sent nothing, and the walk passes those items over.
    _walker->addMovedOnServer(movedRids);
    setState(Analysing);
    report(Analysing, kAnalysingText);
    // The walk that reported may still be writing what it found: the next one begins once it
    // has ended.
    if (_walker->isRunning()) {
        _walkAgainDue = true;
        return;
    }
    beginWalk();
}

bool SyncEngine::isFromCurrentRun() const
{
    return _run && sender() == _run.get();
}

void SyncEngine::restSyncingMetadata()
{
    if (!isFromCurrentRun() || state() == Paused)
        return;
    setState(Syncing);
    report(Syncing, kSyncingText);
}

void SyncEngine::restSyncingFileUp(int remaining)
{
    if (remaining < 1 || state() == Paused || !isFromCurrentRun())
        return;
    _uploadRemainCount = remaining;
    _stepFileCount = remaining;
    report(state(), kUploadingText.arg(remaining));
}

void SyncEngine::restSyncingFileDown(int remaining)
{
    if (remaining < 1 || state() == Paused || !isFromCurrentRun())
        return;
    _stepFileCount = remaining;
    report(state(), kDownloadingText.arg(remaining));
}

void SyncEngine::restSyncFinished(bool ok, const QString &message)
{
    // After a pause the run's late reports change nothing: no "finished", no resync.
    if (!isFromCurrentRun() || state() == Paused)
        return;
    _stepFileCount = 0;
    if (!ok) {
        endFailedRun(message);
        return;
    }
    if (!_watcher) {
        endGoodRun();
        return;
    }
    // The listeners of the end forget the run's own changes (the files it wrote, moved or
    // removed): the watcher reports those on its own thread, and any it reported later would
    // come back as the user's, with a run of their own.
    _watcher->afterPendingNotifications(this, [this, run = QPointer<SyncRestClient>(_run.get())] {
        if (run && run == _run.get() && state() == Syncing)
            endGoodRun();
    });
}

void SyncEngine::endGoodRun()
{
    UserDatabase database(gAppUserDatabasePathOf(_syncDirPath));
    // A later step of the run may have placed them (their folder made again): their rows went.
    if (_downloadKeptInRun.load() && !database.getSyncingFiles(true).isEmpty()) {
        // Verified downloads wait, staging files and all, for the folder they belong in: the
        // sync has not finished. The next run walks the whole folder, finds where that folder
        // went, and places them there or drops them, without fetching them again.
        setFilterChanged(true);
        endFailedRun(QStringLiteral("verified downloads wait for the next run to find their folder"));
        return;
    }
    setState(Finished);
    _uploadRemainCount = 0;
    // A change recorded after the walk began keeps its mark for the run that follows.
    database.clearSyncedItemsInUnsyncTempTable(_marksWalkedUpTo);
    setConflictsFound(!database.findFileSyncLogList(kConflictStates).isEmpty());
    // A transfer that failed (a dropped connection, a server away, a full disk) leaves its
    // file for a later run: that run comes as a retry, not in 30 minutes. It says so itself,
    // as its log row may wait for room on a full disk. So does whatever else the run logged
    // as failed.
    const int newestFailure = database.newestFileSyncLogId(SyncLogFailures);
    const bool failedInRun = _transferFailedInRun.load() || newestFailure > _failuresBeforeRun;
    // Items the sync cannot take (their rows say why) keep the sync unfinished for as long as
    // they are there; a retry would only meet them again. So does a failure row an earlier run
    // left that this one did not clear: the page never says the sync has finished beside it.
    const bool leftFailures = failedInRun || _notSyncedInRun > 0 || newestFailure > 0;
    // The folder watcher records every change from here on, so the next walk covers only the
    // folders it recorded; where it cannot watch everything the whole folder stays walked.
    if (!_alwaysWalkWholeFolder)
        setFilterChanged(false);
    _failuresLeft.store(leftFailures);
    // A run that left failures has not finished, whatever conflicts wait to be resolved.
    report(Finished, leftFailures       ? kFinishedWithFailuresText
                     : conflictsFound() ? kFinishedWithConflictsText
                                        : kFinishedText);
    // A file the server deleted while it came down is no failure, but the server's tree came
    // only in part: the next run brings the delete, on the retry's back-off should it not.
    armResync(failedInRun || _downloadGoneInRun.load());
    emit syncFinished();
}

void SyncEngine::endFailedRun(const QString &message)
{
    // Not a pause: the run and the walker stop, but the engine still takes triggers, and the
    // timer tries again after the back-off's next step (never later than the resync).
    _filterFallbackTimer->stop();
    stopRunAndWalker();
    setState(Failed);
    const int wait = qMin(nextRetryStep(), SessionTimers::interval(SessionTimers::SyncResync));
    qWarning().noquote() << "the sync run failed:" << message << "; it is tried again in" << wait << "ms";
    _resyncTimer->start(wait);
    _retryArmed = true;
    report(Failed, kFailedText);
}

int SyncEngine::nextRetryStep()
{
    const int first = qMax(1, SessionTimers::interval(SessionTimers::SyncRetryFirst));
    const int longest = qMax(first, SessionTimers::interval(SessionTimers::SyncRetryLongest));
    _retryStepMs = _retryStepMs <= 0 ? first : int(qMin<qint64>(2 * qint64(_retryStepMs), longest));
    return _retryStepMs;
}

int SyncEngine::lastFailureLogId() const
{
    return UserDatabase(gAppUserDatabasePathOf(_syncDirPath)).newestFileSyncLogId(SyncLogFailures);
}

void SyncEngine::armResync(bool retry)
{
    const qint64 resync = SessionTimers::interval(SessionTimers::SyncResync);
    const qint64 settledAt = _walker->settledAtMs();
    qint64 wait = resync;
    if (settledAt > 0) {
        // The walk left files waiting until they have settled, and no event may come for them
        // again: walk once the newest change it saw is SettleMs old. Nothing backs off: a file
        // written again and again is looked at each time it has been quiet that long, and taken
        // at the first such moment, however long it was written before.
        wait = qBound(kSettleMarginMs, settledAt + kSettleMarginMs - nowMs(), resync);
        qDebug() << "files wait to settle; the next walk in" << wait << "ms";
    }
    // What the run kept of items the server deleted goes up with the next walk, at once: no
    // event of the folder watcher comes for it. Not after a run that left the server at the
    // revision the run before left it at: it changed nothing there and took nothing new from
    // there, and a walk at once would meet what this one met and start the same run again,
    // and again. That walk waits for the retry.
    const qint64 revision = _run ? _run->serverRevision() : 0;
    const bool serverChanged = revision == 0 || revision != std::exchange(_revisionAfterLastRun, revision);
    if (_run && _run->keptContentForAWalk()) {
        if (serverChanged) {
            qDebug() << "the run kept local content the server deleted; the next walk at once";
            wait = 0;
        } else {
            qInfo() << "the run kept local content for a walk but changed nothing; it waits for the retry";
            retry = true;
        }
    }
    // A name the sync cannot take changed after the walk had begun: no other event comes for it.
    if (_walker->hasFoldersToWalk()) {
        qDebug() << "folders holding names the sync cannot take changed during the run; the next walk at once";
        wait = 0;
    }
    _retryArmed = false;
    if (!retry) {
        _retryStepMs = 0;
    } else {
        const int step = nextRetryStep();
        qDebug() << "the run logged failures; the next run in at most" << step << "ms";
        if (step <= wait) {
            wait = step;
            _retryArmed = true;
        }
    }
    _resyncTimer->start(int(wait));
}

void SyncEngine::walkerFoundNoSyncFolder(const QString &rootPath)
{
    const bool becameLink = gAppSyncFolderPresence(rootPath) == SyncFolderPresence::BecameLink;
    qCritical().noquote() << (becameLink ? "the sync folder became a symbolic link" : "the sync folder is missing")
                          << "; the engine pauses and sends nothing:" << rootPath;
    _resyncTimer->stop();
    _filterFallbackTimer->stop();
    stopRunAndWalker();
    setState(Paused);
    _syncFolderWasAway = true;
    report(Paused, becameLink ? kSyncFolderLinkText : kNoSyncFolderText);
    const QString message = becameLink ? kSyncFolderLinkMessage : kNoSyncFolderMessage;
    emit syncFolderUnavailable(message.arg(QDir::toNativeSeparators(rootPath)));
}

void SyncEngine::watchedSyncFolderGone()
{
    // Idle, no walk would look for it until the resync: the user hears of it now, as at the
    // start of a walk. A folder already found away, or back by now, asks nothing.
    if ((state() == Paused && _syncFolderWasAway) || isSyncFolderPresent(_syncDirPath))
        return;
    walkerFoundNoSyncFolder(_syncDirPath);
}

void SyncEngine::fullWalkNeeded()
{
    setFilterChanged(true);
    if (state() != Paused)
        triggerTimeout();
}

void SyncEngine::unsyncableNameChanged(const QString &folderName)
{
    _walker->walkFolderNext(QLatin1Char('\\') + folderName);
    // A run under way ends with a cycle at once for it (armResync); a pause waits for the user.
    const State current = state();
    if (current != Paused && current != Analysing && current != Syncing)
        triggerForLocalChange();
}

void SyncEngine::report(State state, const QString &text)
{
    _progressText = text;
    emit syncProgressChanged(state, text);
}

void SyncEngine::stopRunAndWalker()
{
    if (_run)
        emit stopSync();
    if (_walker->isRunning()) {
        _walker->quit();
        _walker->wait();
    }
}
