#include "FileTransferQueue.h"

#include "AppSettings.h"
#include "FSNode.h"
#include "FileTransferDown.h"
#include "FileTransferTask.h"
#include "FileTransferTaskQueue.h"
#include "SessionServices.h"

#include <QDebug>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>

namespace {
const int kNextLoadDelayMs = 100;
// Transfers that gave their slot back and have not ended, per slot.
const int kMostReleasedPerSlot = 4;
}

FileTransferQueue::FileTransferQueue(QObject *parent)
    : QObject(parent)
{
    qDebug() << "Create file transfer queue ...";
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &FileTransferQueue::loadNextInQueue);
    _maxCount = gAppMaxTransferCount();
}

FileTransferQueue::~FileTransferQueue()
{
    qDebug() << "Destroy file transfer queue ...";
    disconnect();
    _timer->stop();
    _timer->disconnect();
    delete _timer;
    _timer = nullptr;
    for (const FileTransferSP &loader : qAsConst(_loaders))
        loader->disconnect(this);
    for (const FileTransferSP &loader : qAsConst(_runningLoaders))
        loader->disconnect(this);
    for (const FileTransferSP &loader : qAsConst(_uncountedLoaders))
        loader->disconnect(this);
    _pendingLoaders.clear();
    _runningLoaders.clear();
    _loaders.clear();
    _uncountedLoaders.clear();
}

FileTransferSP FileTransferQueue::adopt(FileTransfer *rawLoader)
{
    connect(rawLoader, &FileTransfer::fileTransferring, this, &FileTransferQueue::fileTransferring);
    connect(rawLoader, &FileTransfer::fileDidTransferred, this, &FileTransferQueue::fileDidTransferred);
    connect(rawLoader, &FileTransfer::fileDidTransferFailed, this, &FileTransferQueue::fileDidTransferFailed);
    connect(rawLoader, &FileTransfer::fileDidCancelTransfer, this, &FileTransferQueue::fileDidCancelTransfer);
    connect(rawLoader, &FileTransfer::fullPackgeTransferred, this, &FileTransferQueue::fullPackgeTransferred);
    connect(rawLoader, &FileTransfer::bytesSettled, this, &FileTransferQueue::releaseSlot);
    if (rawLoader->_keepCacheFile == 0)
        connect(rawLoader, &FileTransfer::fileDidRemoteCreated, this, &FileTransferQueue::fileDidRemoteCreated);
    const FileTransferSP loader(rawLoader);
    _loaders.insert(loader->key(), loader);
    return loader;
}

bool FileTransferQueue::addLoader(FileTransfer *rawLoader)
{
    qDebug().noquote() << "Add new file transfer queue: " + rawLoader->_localPath;
    const FileTransferSP loader = adopt(rawLoader);
    if (_autoStart && _runningCount < _maxCount) {
        ++_runningCount;
        _runningLoaders.insert(loader->key(), loader);
        const QScopedValueRollback<bool> starting(_starting, true);
        loader->execute();
    } else {
        _pendingLoaders.append(loader);
    }
    // No event processing here: a slot run from inside addLoader could change the queue
    // while the caller is still adding.
    return true;
}

bool FileTransferQueue::executeLoader(const FileTransferSP &loader)
{
    qDebug().noquote() << "Execute file transfer: " + loader->_localPath;
    ++_runningCount;
    _runningLoaders.insert(loader->key(), loader);
    const QScopedValueRollback<bool> starting(_starting, true);
    return loader->execute();
}

void FileTransferQueue::loadNextInQueue()
{
    qDebug() << "Load next loader in file transfer queue  ...";
    if (_timer->isActive())
        _timer->stop();
    if (_loaders.isEmpty() && unmadeCount() == 0) {
        emit finished();
        return;
    }
    // At most a slot's worth of starts per call: a transfer that ends inside its own start
    // frees its slot at once, and a run of those must not hold the event loop.
    for (int i = 0; i < _maxCount && _runningCount < _maxCount; ++i) {
        const FileTransferSP next = takeNextWaiting();
        if (!next)
            break;
        executeLoader(next);
    }
    // Every waiting one that was taken could no longer be made, and none is left: the end
    // is told from the event loop, as after any last outcome.
    if (_loaders.isEmpty() && unmadeCount() == 0)
        loadNextInQueueSoon();
}

FileTransferSP FileTransferQueue::takeNextWaiting()
{
    if (!_pendingLoaders.isEmpty())
        return _pendingLoaders.takeFirst();
    while (unmadeCount() > 0) {
        if (FileTransfer *made = makeNextTransfer())
            return adopt(made);
    }
    return FileTransferSP();
}

void FileTransferQueue::loadNextInQueueDelayed()
{
    qDebug() << "File transfer queue load next transfer loader delayed ...";
    if (!_timer->isActive())
        _timer->start(kNextLoadDelayMs);
}

// Posted rather than called: a transfer may end inside its own start (a file that cannot
// be opened), and a chain of such ends must not grow the stack with every waiting transfer.
void FileTransferQueue::loadNextInQueueSoon()
{
    if (_refillPosted)
        return;
    _refillPosted = true;
    QMetaObject::invokeMethod(this, &FileTransferQueue::loadNextPosted, Qt::QueuedConnection);
}

void FileTransferQueue::loadNextPosted()
{
    if (!_refillPosted)
        return;
    _refillPosted = false;
    loadNextInQueue();
}

void FileTransferQueue::removeLoader(const FileTransferSP &loader)
{
    qDebug().noquote() << "Remove transfer loader: " + loader->_localPath;
    const QString key = loader->key();
    _loaders.remove(key);
    _uncountedLoaders.remove(key);
    // A running transfer left the waiting list when it started: most ends need no search
    // of it (a folder of thousands of files would search it at every end).
    if (_runningLoaders.remove(key) > 0)
        _runningCount = qMax(0, _runningCount - 1);
    else if (!_slotReleased.remove(key))
        _pendingLoaders.removeOne(loader);
}

void FileTransferQueue::releaseSlot(FileTransferSP loader)
{
    const QString key = loader ? loader->key() : QString();
    if (!loader || _runningLoaders.value(key) != loader)
        return;
    // Transfers that gave their slot back may still hold what they received until it is
    // written: beyond this many a transfer keeps its slot, so that a disk slower than the
    // network holds the next transfers back instead of letting their blocks pile up.
    if (_slotReleased.size() >= kMostReleasedPerSlot * _maxCount)
        return;
    _runningLoaders.remove(key);
    _runningCount = qMax(0, _runningCount - 1);
    _slotReleased.insert(key);
    // The next transfer starts at once: the one that gave its slot waits only for the server,
    // and a refill from the event loop would wait behind every reply and result queued there.
    // A transfer that settles inside its own start leaves the refill to the event loop, so a
    // run of those does not grow the stack.
    if (_starting || _stopped)
        loadNextInQueueSoon();
    else
        loadNextInQueue();
}

void FileTransferQueue::stop()
{
    if (_timer->isActive())
        _timer->stop();
    _refillPosted = false;
    _stopped = true;
}

void FileTransferQueue::fileTransferring(FileTransferSP loader, qint64 total, qint64 transferred, int seconds)
{
    handleLoaderProgress(loader, total, transferred, seconds);
}

void FileTransferQueue::fileDidTransferred(FileTransferSP loader)
{
    qDebug().noquote() << "File did transferred: " + loader->_localPath;
    _noSpaceAnnounced = false;
    removeLoader(loader);
    handleSuccessLoader(loader);
    loadNextInQueueSoon();
}

void FileTransferQueue::fileDidTransferFailed(FileTransferSP loader, HTTPErrorSP error)
{
    qDebug().noquote() << "File did transfer failed: " + loader->_localPath + QStringLiteral(", ")
                              + (error ? error->message() : QString());
    removeLoader(loader);
    if (error && error->code() == FileTransferDown::NoSpaceError)
        announceNoSpace(loader);
    handleFailedLoader(loader, error);
    loadNextInQueueSoon();
}

// A full disk is for the user to mend: the tray shows it in the balloon of the transfer
// notices, once, until a transfer of this queue succeeds again.
void FileTransferQueue::announceNoSpace(const FileTransferSP &loader)
{
    if (_noSpaceAnnounced)
        return;
    SessionServices *services = SessionServices::installed();
    FileTransferTaskQueue *notices = services ? services->transferTaskQueue() : nullptr;
    if (!notices) {
        qDebug() << "no transfer queue in this session: the full disk is not shown in the tray";
        return;
    }
    QString name;
    if (const FSNode *item = loader->syncRecord())
        name = item->item_path.section(QLatin1Char('\\'), -1);
    else if (const FileTransferTask *task = loader->taskRecord())
        name = QFileInfo(task->path).fileName();
    _noSpaceAnnounced = true;
    notices->emitShowTrayToolTip(name.isEmpty()
                                     ? FileTransferDown::NoSpaceText
                                     : QStringLiteral("“%1”下载失败：%2").arg(name, FileTransferDown::NoSpaceText));
}

void FileTransferQueue::fileDidCancelTransfer(FileTransferSP loader, bool dropOnly)
{
    if (!loader)
        return;
    qDebug().noquote() << "File transfer did cancelled: " + loader->_localPath;
    removeLoader(loader);
    if (!dropOnly)
        handleCancelledLoader(loader);
}

void FileTransferQueue::fileDidRemoteCreated(FileTransferSP)
{
}

// A stopped queue's end (finished) no longer waits for a transfer that has sent a full
// package; the transfer still runs, and is held until its outcome.
void FileTransferQueue::fullPackgeTransferred(QString key)
{
    if (!_stopped)
        return;
    if (const FileTransferSP loader = _loaders.take(key))
        _uncountedLoaders.insert(key, loader);
}
