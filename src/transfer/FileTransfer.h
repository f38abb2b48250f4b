#pragma once

#include "BaseRestClient.h"

#include <QEnableSharedFromThis>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class FileTransfer;
class QFile;
class QTimer;
struct FSNode;
struct FileTransferTask;

typedef QSharedPointer<FileTransfer> FileTransferSP;
typedef QWeakPointer<FileTransfer> FileTransferWP;

// One transfer of one file between a local file and the server, in blocks. Lives on the
// GUI thread; from the moment a queue takes it, it is owned through FileTransferSP, and
// only then does it emit its outcome signals (a transfer nobody owns stays silent).
//
// The queues that build and resume transfers fill the public members directly.
class FileTransfer : public BaseRestClient, public QEnableSharedFromThis<FileTransfer>
{
    Q_OBJECT
public:
    enum State { Waiting = 0, Running = 1, Paused = 2, Done = 3, Failed = 4, Cancelled = 5 };
    // Destination kinds, as the task record's target.
    enum Target { SyncFolder = 1, CircleDisk = 2, OwnDisk = 3, SharedByOther = 4, NewVersion = 5, NewVersion7 = 7 };

    FileTransfer();
    ~FileTransfer() override;

    virtual QString key() const = 0;
    virtual bool execute();
    // Pause.
    virtual bool stop();
    virtual bool cancel();
    virtual void teardown();
    virtual bool reset();
    bool isTerminated() const { return _state == Done || _state == Failed || _state == Cancelled; }
    bool isPaused() const { return _state == Paused; }
    bool isWaitingOrRunning() const { return _state == Waiting || _state == Running; }

    QString checksum() const { return _checksum; }
    QStringList blockList() const { return _doneBlocks; }
    // "0,1,4": empty items (a leading, doubled or trailing comma) are ignored.
    void setBlockList(const QString &text);

    // The record the transfer reports into: an FSNode for sync transfers (target 1), the
    // queue's heap copy of a FileTransferTask otherwise. Owned by the queue, never here.
    void *_record = nullptr;
    QString _rid;
    QString _localPath;
    QString _cachePath;
    int _type = SyncFolder;
    QString _circleId;
    int _state = Waiting;
    int _phase = 0;
    int _version = 0;
    qint64 _fileSize = 0;
    QString _checksum;
    quint32 _checksumTime = 0;
    int _maxParallelBlocks = 2;
    QList<int> _blocksInFlight;
    QStringList _doneBlocks;
    qint64 _confirmedBytes = 0;
    qint64 _transferredBytes = 0;
    int _seconds = 0;
    int _keepCacheFile = 0;
    // The rows this transfer's facts go to (snapshot and progress rows of a sync transfer, a
    // queued task's row) are written by its owner, in the owner's batched commits; the
    // transfer writes none of its own.
    bool _ownerWritesSyncRows = false;

    bool isSyncTransfer() const { return _type == SyncFolder; }
    FSNode *syncRecord() const;
    FileTransferTask *taskRecord() const;

signals:
    void fileTransferring(FileTransferSP transfer, qint64 total, qint64 transferred, int seconds);
    void fileDidTransferred(FileTransferSP transfer);
    void fileDidTransferFailed(FileTransferSP transfer, HTTPErrorSP error);
    void fileDidCancelTransfer(FileTransferSP transfer, bool dropOnly);
    void fileDidRemoteCreated(FileTransferSP transfer);
    void fullPackgeTransferred(QString key);
    // Every byte is in place and checked; only the server's acknowledgement (a download's
    // "finished", an upload's completing answer) is still out.
    // The transfer moves no more bytes and needs no transfer slot: its outcome (done or
    // failed) still comes only with that acknowledgement.
    void bytesSettled(FileTransferSP transfer);
    // With _ownerWritesSyncRows: the progress to store in its progress rows (the blocks in
    // the staging file for a download, empty for an upload; the bytes the server or the
    // staging file holds).
    void syncProgressToStore(FileTransferSP transfer, QString blockList, qint64 confirmed);

protected slots:
    void timeout();

protected:
    enum EventKind { ProgressEvent = 1, DoneEvent = 3, FailedEvent = 4, CancelledEvent = 5 };

    virtual bool loadNextPackage() = 0;
    // Protocol bookkeeping when the transfer stops (pause or cancel).
    virtual void close() = 0;

    void emitTransferEvent(int kind, bool dropOnly = false, const HTTPErrorSP &error = HTTPErrorSP());
    void emitRemoteCreated();
    void emitBytesSettled();
    // True when the owner takes the progress (syncProgressToStore was emitted).
    bool handOverSyncProgress(const QString &blockList);
    void reportProgress() { emitTransferEvent(ProgressEvent); }
    void reportFailure(int code, const QString &message);
    void raiseTransferred(qint64 value);
    void startTick();
    void stopTick();
    virtual void closeFile();

    // The requests this transfer is waiting for, each with what it asked for: a reply is
    // taken only from a request in this list, so a stale one (after a pause, a restart or
    // a cancel) changes nothing. A request answered is held no longer: its answer (a block's
    // bytes, received into a connection's recycled room) would otherwise live as long as the
    // transfer, which its owner keeps until the rows of its end are written.
    struct PendingRequest
    {
        QPointer<HTTPRequest> request;
        int block = -1; // -1: a question, not a block
        qint64 from = 0;
        qint64 to = -1;
        bool completing = false;
        bool versionCheck = false; // asks what the server's version of the file holds
    };
    void startTracked(HTTPRequest *request, const PendingRequest &what);
    // Removes the request from the list; false when it was not there (a stale reply).
    bool takePending(const HTTPRequestSP &request, PendingRequest *what = nullptr);
    void cancelRequestsInFlight(bool silent);
    int pendingCount() const { return _pending.size(); }

    std::unique_ptr<QFile> _file;

private:
    void runCancelSteps();

    QTimer *_progressTimer = nullptr;
    QList<PendingRequest> _pending;
};

Q_DECLARE_METATYPE(FileTransferSP)
