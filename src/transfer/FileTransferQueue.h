#pragma once

#include "FileTransfer.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

class QTimer;

// Runs single-file transfers: at most "Transfer/Max" at once (read when the queue is
// made), the others waiting in the order they were added. A subclass may also hold waiting
// transfers not made yet (unmadeCount, makeNextTransfer): they wait after the made ones, and
// each is made only when a slot takes it, so a list of tens of thousands of files is not
// held as as many transfer objects. Every outcome goes to one of
// the four handlers the subclasses implement. A slot that frees is refilled as soon as the
// outcome has been handled (from the event loop, not from inside the outcome); the 100 ms
// timer only gathers a burst of additions before the first start. GUI thread only.
//
// A transfer that moves no more bytes (it waits only to be written or for the server's
// answer, FileTransfer::bytesSettled) gives its slot to the next one, which starts at once;
// it stays held, and its outcome is handled, as before. At most four such transfers per slot
// are out at a time: one that settles beyond that keeps its slot until it ends.
class FileTransferQueue : public QObject
{
    Q_OBJECT
public:
    explicit FileTransferQueue(QObject *parent = nullptr);
    ~FileTransferQueue() override;

    // Takes ownership of a new transfer and starts or queues it.
    bool addLoader(FileTransfer *loader);
    bool executeLoader(const FileTransferSP &loader);
    void removeLoader(const FileTransferSP &loader);
    // Starts waiting transfers in the free slots 100 ms from the first call: later calls
    // before then do not push the start back.
    void loadNextInQueueDelayed();
    // A slot was freed: the waiting transfers start once control is back in the event loop.
    void loadNextInQueueSoon();
    void stop();

    int runningCount() const { return _runningCount; }
    int maxCount() const { return _maxCount; }
    bool hasLoader(const QString &key) const { return _loaders.contains(key); }
    bool isRunning(const QString &key) const { return _runningLoaders.contains(key); }
    // Waiting and held transfers count those not made yet too.
    int pendingCount() const { return _pendingLoaders.size() + unmadeCount(); }
    int loaderCount() const { return _loaders.size() + unmadeCount(); }

signals:
    void finished();

protected slots:
    void loadNextInQueue();
    void loadNextPosted();
    virtual void fileTransferring(FileTransferSP loader, qint64 total, qint64 transferred, int seconds);
    virtual void fileDidTransferred(FileTransferSP loader);
    virtual void fileDidTransferFailed(FileTransferSP loader, HTTPErrorSP error);
    virtual void fileDidCancelTransfer(FileTransferSP loader, bool dropOnly);
    virtual void fileDidRemoteCreated(FileTransferSP loader);
    void fullPackgeTransferred(QString key);
    // The transfer moves no more bytes (FileTransfer::bytesSettled): its slot goes to the next
    // one; it stays among the loaders until its outcome.
    void releaseSlot(FileTransferSP loader);

protected:
    virtual void handleSuccessLoader(const FileTransferSP &loader) = 0;
    virtual void handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &error) = 0;
    virtual void handleCancelledLoader(const FileTransferSP &loader) = 0;
    virtual void handleLoaderProgress(const FileTransferSP &loader, qint64 total, qint64 transferred,
                                      int seconds) = 0;
    // The waiting transfers the subclass holds and has not made yet.
    virtual int unmadeCount() const { return 0; }
    // The next of those, made now for a free slot (the queue owns it); null when the one
    // taken can no longer be made (it is then no longer counted either).
    virtual FileTransfer *makeNextTransfer() { return nullptr; }

    QMap<QString, FileTransferSP> _runningLoaders;
    QMap<QString, FileTransferSP> _loaders;
    QList<FileTransferSP> _pendingLoaders;
    // Loaders that gave their slot back before their outcome (releaseSlot).
    QSet<QString> _slotReleased;
    // Loaders a stopped queue no longer counts (fullPackgeTransferred): still running, so held
    // here until their outcome; a transfer that gave its slot back is held nowhere else.
    QMap<QString, FileTransferSP> _uncountedLoaders;
    int _runningCount = 0;
    int _maxCount = 0;
    QTimer *_timer = nullptr;
    bool _autoStart = false;
    bool _stopped = false;

private:
    void announceNoSpace(const FileTransferSP &loader);
    // Connects a new transfer to the queue and holds it under its key.
    FileTransferSP adopt(FileTransfer *loader);
    // The next waiting transfer, made ones first; null when none waits.
    FileTransferSP takeNextWaiting();

    bool _noSpaceAnnounced = false;
    // A refill is posted and not yet run (one at a time; stop() withdraws it).
    bool _refillPosted = false;
    // A transfer is being started (its execute runs): a slot it gives back at once is
    // refilled from the event loop.
    bool _starting = false;
};
