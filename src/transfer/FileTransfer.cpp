/*
 * Runs the state machine that concrete transfers share: execute moves to Running, starts the
 * one-second tick and hands over to the subclass's loadNextPackage. Requests go out through
 * startTracked and their answers are claimed through takePending, which turns late ones away.
 * Pausing, cancelling and resetting end the tick, close the file and empty both the pending list
 * and _blocksInFlight. Progress and outcome events leave through emit helpers that need an owning
 * FileTransferSP.
 */
#include "FileTransfer.h"

#include "FSNode.h"
#include "FileTransferTask.h"
#include "LocalItemRemoval.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

namespace {
const int kTickMs = 1000;

int registerTransferTypes()
{
    qRegisterMetaType<FileTransferSP>("FileTransferSP");
    qRegisterMetaType<HTTPErrorSP>("HTTPErrorSP");
    return 0;
}
} // namespace

FileTransfer::FileTransfer()
    : BaseRestClient(nullptr)
{
    // A static local, so the types are registered once per process; queued signals need them to
    // carry these arguments.
    static const int registered = registerTransferTypes();
    Q_UNUSED(registered)
    _progressTimer = new QTimer(this);
    _progressTimer->setInterval(kTickMs);
    connect(_progressTimer, &QTimer::timeout, this, &FileTransfer::timeout);
}

FileTransfer::~FileTransfer()
{
    // Subclass parts are gone by now, so the closeFile called in there is this class's own.
    FileTransfer::teardown();
    _file.reset();
}

FSNode *FileTransfer::syncRecord() const
{
    // _record is untyped and _type alone decides the cast: the two must be set together.
    return isSyncTransfer() ? static_cast<FSNode *>(_record) : nullptr;
}

FileTransferTask *FileTransfer::taskRecord() const
{
    return isSyncTransfer() ? nullptr : static_cast<FileTransferTask *>(_record);
}

void FileTransfer::setBlockList(const QString &text)
{
    _doneBlocks = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool FileTransfer::execute()
{
    if (isTerminated())
        return false;
    // A second call neither restarts the tick nor asks for more blocks.
    if (_state == Running)
        return true;
    _state = Running;
    startTick();
    reportProgress();
    return loadNextPackage();
}

void FileTransfer::timeout()
{
    // Counts ticks, so paused time is left out and a resume counts on.
    ++_seconds;
    reportProgress();
}

bool FileTransfer::stop()
{
    if (isTerminated())
        return false;
    _state = Paused;
    stopTick();
    if (_file)
        _file->close();
    close();
    // Every request still out is dropped, not only the last block: an answer that came in
    // after the resume would otherwise be taken for one of the new run.
    cancelRequestsInFlight(true);
    _blocksInFlight.clear();
    return true;
}

bool FileTransfer::cancel()
{
    if (isTerminated())
        return false;
    _state = Cancelled;
    runCancelSteps();
    return true;
}

bool FileTransfer::reset()
{
    if (isTerminated() || isPaused())
        return false;
    // Waiting is not a terminated state, so execute can start the transfer again, unlike after
    // cancel. Listeners get the same signal for both.
    _state = Waiting;
    runCancelSteps();
    return true;
}

void FileTransfer::runCancelSteps()
{
    stopTick();
    close();
    closeFile();
    cancelRequestsInFlight(true);
    _blocksInFlight.clear();
    // Told last, when nothing is pending and the file is closed, so a listener may restart the
    // transfer at once.
    emitTransferEvent(CancelledEvent, false);
}

void FileTransfer::teardown()
{
    if (_progressTimer) {
        _progressTimer->disconnect(this);
        delete _progressTimer;
        // The destructor calls teardown again: the null pointer here and the cleared path below
        // make the second pass do nothing twice.
        _progressTimer = nullptr;
    }
    _state = Paused;
    cancelRequestsInFlight(true);
    closeFile();
    // An upload's staging file is the client's private copy: deleted, never sent to a trash.
    if (_keepCacheFile == 0 && !_cachePath.isEmpty()) {
        gAppDeleteStagingFile(_cachePath);
        _cachePath.clear();
    }
}

void FileTransfer::emitTransferEvent(int kind, bool dropOnly, const HTTPErrorSP &error)
{
    // Holds the transfer while listeners run, even if one drops the last other reference.
    const FileTransferSP self = sharedFromThis();
    if (!self)
        return;
    switch (kind) {
    case ProgressEvent:
        emit fileTransferring(self, _fileSize, _transferredBytes, _seconds);
        break;
    case DoneEvent:
        emit fileDidTransferred(self);
        break;
    case FailedEvent:
        emit fileDidTransferFailed(self, error);
        break;
    case CancelledEvent:
        emit fileDidCancelTransfer(self, dropOnly);
        break;
    default:
        break;
    }
}

void FileTransfer::emitRemoteCreated()
{
    if (const FileTransferSP self = sharedFromThis())
        emit fileDidRemoteCreated(self);
}

void FileTransfer::emitBytesSettled()
{
    if (const FileTransferSP self = sharedFromThis())
        emit bytesSettled(self);
}

bool FileTransfer::handOverSyncProgress(const QString &blockList)
{
    if (!_ownerWritesSyncRows)
        return false;
    if (const FileTransferSP self = sharedFromThis())
        emit syncProgressToStore(self, blockList, _confirmedBytes);
    // True even when nobody owns the transfer: the caller must not write the rows itself.
    return true;
}

void FileTransfer::reportFailure(int code, const QString &message)
{
    emitTransferEvent(FailedEvent, false, HTTPErrorSP::create(code, message));
}

void FileTransfer::raiseTransferred(qint64 value)
{
    // Shown progress does not step back here: 300 after 500 leaves 500.
    _transferredBytes = qMax(_transferredBytes, value);
}

void FileTransfer::startTick()
{
    if (_progressTimer)
        _progressTimer->start();
}

void FileTransfer::stopTick()
{
    if (_progressTimer && _progressTimer->isActive())
        _progressTimer->stop();
}

void FileTransfer::closeFile()
{
    if (_file)
        _file->close();
}

void FileTransfer::startTracked(HTTPRequest *request, const PendingRequest &what)
{
    PendingRequest entry = what;
    entry.request = request;
    // Listed before the start, so that even an immediate answer finds its entry.
    _pending.append(entry);
    // A file's questions are as much part of its transfer as its blocks.
    request->setOwnConnection(true);
    request->start();
}

bool FileTransfer::takePending(const HTTPRequestSP &request, PendingRequest *what)
{
    for (int i = 0; i < _pending.size(); ++i) {
        if (_pending.at(i).request.data() == request.data()) {
            if (what)
                *what = _pending.at(i);
            _pending.removeAt(i);
            return true;
        }
    }
    qDebug() << "dropped an answer to a request this transfer no longer waits for:" << _localPath;
    return false;
}

void FileTransfer::cancelRequestsInFlight(bool silent)
{
    // The list is emptied before the cancels: a callback from one then finds no entry in
    // takePending and cannot disturb this loop.
    const QList<PendingRequest> pending = _pending;
    _pending.clear();
    for (const PendingRequest &entry : pending) {
        if (entry.request && entry.request->isLoading())
            entry.request->cancel(silent);
    }
}
