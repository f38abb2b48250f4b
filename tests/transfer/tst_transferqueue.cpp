/*
 * Drives the transfer base class and its queue without a server: a scripted transfer does no work
 * when started, and the test then reports its outcome by hand. The queue under test records which
 * transfers it handled as succeeded, failed or cancelled. Control goes from adding a transfer,
 * through its start, to its outcome, after which a refill of the freed slot waits for the event
 * loop; tests therefore either spin the loop, deliver the posted calls themselves or ask for the
 * next start directly. The remaining tests cover the stored task record, the checksum thread, free
 * file names, file moves and the registration of the queue factories.
 */
#include "AppSettings.h"
#include "FileTransfer.h"
#include "FileTransferQueue.h"
#include "FileTransferTask.h"
#include "Md5GenerateThread.h"
#include "LogCapture.h"
#include "MoveFileOverride.h"
#include "FileSyncerQueue.h"
#include "FileTransferTaskQueue.h"
#include "NetTestEnvironment.h"
#include "SessionObjectFactories.h"
#include "TransferSessionObjects.h"
#include "UserDatabase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A transfer whose protocol the test plays by hand.
class ScriptedTransfer : public FileTransfer
{
    Q_OBJECT
public:
    // The key doubles as the local path, so one short name is enough to set up a transfer. No file
    // of that name has to exist, since nothing here reads it.
    explicit ScriptedTransfer(const QString &key)
        : _key(key)
    {
        _localPath = key;
    }
    QString key() const override { return _key; }
    // The state is set before the event goes out, so whatever runs in answer to the event already
    // finds the transfer ended.
    void succeed()
    {
        _state = Done;
        emitTransferEvent(DoneEvent);
    }
    // The false says that the queue is to handle the outcome, not merely drop the transfer; the
    // code travels in the error object.
    void failWith(int code)
    {
        _state = Failed;
        emitTransferEvent(FailedEvent, false, HTTPErrorSP::create(code, QStringLiteral("failed")));
    }
    // Leaves the state alone and sends the cancelled event with its flag set to true: the queue
    // then lets go of the transfer without calling its cancel handler.
    void lateReplyAfterCancel() { emitTransferEvent(CancelledEvent, true); }
    // Moves no more bytes: only the server's last answer is to come.
    void settle() { emitBytesSettled(); }
    // Has to be set before the transfer starts, because loadNextPackage reads it during the start.
    bool settlesWhenStarted = false;
    void sendFullPackage() { emit fullPackgeTransferred(_key); }

    // Serves as a count of starts: a transfer that waited stays at 0, and a value of 2 would mean
    // that it was started twice.
    int packagesLoaded = 0;

protected:
    // Claims success without moving anything, so a started transfer stays running until the test
    // ends it. With settlesWhenStarted the settle signal goes out while the caller is still inside
    // the start, which is the nested case the queue has to cope with.
    bool loadNextPackage() override
    {
        ++packagesLoaded;
        if (settlesWhenStarted)
            settle();
        return true;
    }
    void close() override {}

private:
    QString _key;
};

// Opens the queue's protected parts to the tests and notes each handled outcome by key. A transfer
// that the queue drops without handling appears in none of the three lists, which is how the tests
// tell the two apart.
class RecordingQueue : public FileTransferQueue
{
    Q_OBJECT
public:
    explicit RecordingQueue(bool autoStart) { _autoStart = autoStart; }
    void loadNext() { loadNextInQueue(); }
    // What the user queue does when it pauses a task: it leaves the running set.
    void takeOutOfRunning(const QString &key)
    {
        // The count goes down only if the key really was in the running set, so a call for a
        // waiting or unknown transfer cannot push it out of step with the set.
        if (_runningLoaders.remove(key) > 0)
            --_runningCount;
    }

    // Keys are appended in the order the outcomes are handled, so comparing a whole list checks
    // order and duplicates as well as membership.
    QStringList succeeded, failed, cancelled;

protected:
    void handleSuccessLoader(const FileTransferSP &loader) override { succeeded << loader->key(); }
    void handleFailedLoader(const FileTransferSP &loader, const HTTPErrorSP &) override { failed << loader->key(); }
    void handleCancelledLoader(const FileTransferSP &loader) override { cancelled << loader->key(); }
    void handleLoaderProgress(const FileTransferSP &, qint64, qint64, int) override {}
};

} // namespace

// The transfer base's state rules, the queue's scheduling, the task record's block list
// and the move that puts a download in place. No server.
class TestTransferQueue : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void blockListKeepsOnlyNumbers_data();
    void blockListKeepsOnlyNumbers();
    void storedTaskKeepsSeconds();

    void executeTwiceStartsOnce();
    void endedTransferStaysEnded_data();
    void endedTransferStaysEnded();
    void cancelReportsOnce();
    void transferNobodyOwnsIsSilent();

    void limitOneRunsInOrder();
    void freedSlotStartsNextWithoutTheTimer_data();
    void freedSlotStartsNextWithoutTheTimer();
    void settledTransferGivesItsSlotAtOnceUpToABound();
    void transfersSettlingInTheirStartDoNotNest();
    void withoutAutoStartNothingRunsUntilAsked();
    void emptyQueueFinishesAtOnce();
    void cancelFreesSlotAndDropOnlyIsNotHandled();
    void removeLoaderCounts();
    void removalsInAnyOrderKeepTheRightOnesRunning();
    void stoppedQueueForgetsFullPackages();
    void stoppedQueueHoldsATransferUntilItsOutcome();

    void checksumThreadHandsBackTheTask();
    void freeName_data();
    void freeName();
    void stagingFileReplacesDestination();
    void nothingMovedIsReported();
    void stagingFilePlacedBeforeAKillIsNotPlacedAgain();
    void sessionMakesTheQueuesOnceRegistered();

private:
    NetTestEnvironment _environment;
    // Shared by several tests, each of which uses file names of its own in it; the folder is
    // removed when the test object goes.
    QTemporaryDir _dir;
};

// Runs before each test function and each data row. The limit is a global setting that several
// tests lower to 1 or 2, so without this reset the outcome of a later test would depend on which
// one ran before it.
void TestTransferQueue::init()
{
    gAppSetMaxTransferCount(3);
}

// Empty entries are to vanish wherever they stand: ",2,3" and "2,,3" both give the two blocks 2
// and 3, and an empty text gives an empty list, not a list with one empty entry.
void TestTransferQueue::blockListKeepsOnlyNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("blocks");
    QTest::newRow("plain") << "0,1,4" << QStringList{"0", "1", "4"};
    QTest::newRow("leading") << ",2,3" << QStringList{"2", "3"};
    QTest::newRow("doubled") << "2,,3" << QStringList{"2", "3"};
    QTest::newRow("trailing") << "5," << QStringList{"5"};
    QTest::newRow("empty") << "" << QStringList();
}

void TestTransferQueue::blockListKeepsOnlyNumbers()
{
    QFETCH(QString, text);
    QFETCH(QStringList, blocks);
    ScriptedTransfer transfer(QStringLiteral("k"));
    transfer.setBlockList(text);
    QCOMPARE(transfer.blockList(), blocks);
}

// The value has to survive two trips: first from the task in memory to the row, then from a task
// read back and written again with another state. The second would lose it if reading left the
// field out, since the update would then write the default over 17.
void TestTransferQueue::storedTaskKeepsSeconds()
{
    UserDatabase database(_dir.filePath(QStringLiteral("tasks.db")));
    FileTransferTask task;
    task.path = _dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(database.insertTransferTask(task));
    task.seconds = 17;
    QVERIFY(database.updateTransferTask(task));
    FileTransferTask stored = database.getTaskById(task.id);
    QCOMPARE(stored.seconds, 17);
    stored.state = FileTransferTask::Paused;
    QVERIFY(database.updateTransferTask(stored));
    QCOMPARE(database.getTaskById(task.id).seconds, 17);
}

void TestTransferQueue::executeTwiceStartsOnce()
{
    auto *transfer = new ScriptedTransfer(QStringLiteral("k"));
    // The shared pointer owns the transfer and deletes it at the end of the test; the bare pointer
    // only gives access to the scripted methods.
    const FileTransferSP owner(transfer);
    QVERIFY(transfer->execute());
    // A second start also answers true, because the transfer is running as asked, but it must not
    // load another package.
    QVERIFY(transfer->execute());
    QCOMPARE(transfer->packagesLoaded, 1);
    QCOMPARE(transfer->_state, int(FileTransfer::Running));
}

void TestTransferQueue::endedTransferStaysEnded_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("done") << int(FileTransfer::Done);
    QTest::newRow("failed") << int(FileTransfer::Failed);
    QTest::newRow("cancelled") << int(FileTransfer::Cancelled);
}

// The end state is written straight into the transfer, so the refusals depend on that state alone
// and not on how it was reached. All four calls have to answer false, and neither the state nor
// the count of starts may move.
void TestTransferQueue::endedTransferStaysEnded()
{
    QFETCH(int, state);
    auto *transfer = new ScriptedTransfer(QStringLiteral("k"));
    const FileTransferSP owner(transfer);
    transfer->_state = state;
    QVERIFY(!transfer->stop());
    QVERIFY(!transfer->cancel());
    QVERIFY(!transfer->reset());
    QVERIFY(!transfer->execute());
    QCOMPARE(transfer->_state, state);
    QCOMPARE(transfer->packagesLoaded, 0);
}

void TestTransferQueue::cancelReportsOnce()
{
    auto *transfer = new ScriptedTransfer(QStringLiteral("k"));
    const FileTransferSP owner(transfer);
    QSignalSpy cancels(transfer, &FileTransfer::fileDidCancelTransfer);
    transfer->execute();
    QVERIFY(transfer->cancel());
    // The first cancel has already ended the transfer, so the second is refused and sends no
    // signal.
    QVERIFY(!transfer->cancel());
    QCOMPARE(cancels.count(), 1);
    // The second argument is the flag that lateReplyAfterCancel sets to true; a cancel asked for
    // by the user carries false, so the queue handles it.
    QCOMPARE(cancels.first().at(1).toBool(), false);
}

void TestTransferQueue::transferNobodyOwnsIsSilent()
{
    // Lives on the stack, so no shared pointer ever owns it. Signals that hand out a shared
    // pointer to the sender would have none to give.
    ScriptedTransfer transfer(QStringLiteral("k"));
    QSignalSpy progress(&transfer, &FileTransfer::fileTransferring);
    QSignalSpy cancels(&transfer, &FileTransfer::fileDidCancelTransfer);
    QSignalSpy done(&transfer, &FileTransfer::fileDidTransferred);
    transfer.execute();
    transfer.succeed();
    ScriptedTransfer other(QStringLiteral("j"));
    other.execute();
    other.cancel();
    QCOMPARE(progress.count() + cancels.count() + done.count(), 0);
}

void TestTransferQueue::limitOneRunsInOrder()
{
    gAppSetMaxTransferCount(1);
    RecordingQueue queue(true);
    QList<ScriptedTransfer *> transfers;
    for (const char *name : {"a", "b", "c"}) {
        transfers << new ScriptedTransfer(QString::fromLatin1(name));
        // The queue takes ownership here, so nothing in the tests deletes these transfers. The
        // list keeps bare pointers, and a transfer that has had its outcome must not be touched
        // through them again.
        queue.addLoader(transfers.last());
    }
    QCOMPARE(queue.runningCount(), 1);
    QVERIFY(queue.isRunning(QStringLiteral("a")));
    transfers.at(0)->succeed();
    // The freed slot is refilled from the event loop, so the check has to spin the loop until b
    // runs; a plain check right after the outcome would come too early.
    QTRY_VERIFY(queue.isRunning(QStringLiteral("b")));
    QCOMPARE(queue.runningCount(), 1);
    // A failure frees the slot just as a success does, so c follows b although b never finished
    // its work.
    transfers.at(1)->failWith(500);
    QTRY_VERIFY(queue.isRunning(QStringLiteral("c")));
    QCOMPARE(queue.succeeded, QStringList{"a"});
    QCOMPARE(queue.failed, QStringList{"b"});
}

void TestTransferQueue::freedSlotStartsNextWithoutTheTimer_data()
{
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("success") << true;
    QTest::newRow("failure") << false;
}

// Posted events only (no timer can fire): the slots a finished transfer frees are refilled
// as soon as control is back in the event loop, within the limit and in order, and none
// of the running ones is started again.
void TestTransferQueue::freedSlotStartsNextWithoutTheTimer()
{
    QFETCH(bool, succeeds);
    // With a limit of 2 and five transfers, a and b run while c, d and e wait. Both end, the pass
    // starts c and d, and e is the one left pending.
    gAppSetMaxTransferCount(2);
    RecordingQueue queue(true);
    QList<ScriptedTransfer *> transfers;
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        transfers << new ScriptedTransfer(QString::fromLatin1(name));
        queue.addLoader(transfers.last());
    }
    QCOMPARE(queue.runningCount(), 2);
    for (ScriptedTransfer *transfer : {transfers.at(0), transfers.at(1)}) {
        if (succeeds)
            transfer->succeed();
        else
            transfer->failWith(500);
    }
    // Not from inside the outcome: a transfer that ends within its own start must not nest.
    QCOMPARE(queue.runningCount(), 0);
    // Delivers only the calls already posted to this queue. Timer events are of another type, so a
    // refill that relied on a timer would leave the count at 0 here.
    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
    QCOMPARE(queue.runningCount(), 2);
    QVERIFY(queue.isRunning(QStringLiteral("c")));
    QVERIFY(queue.isRunning(QStringLiteral("d")));
    QCOMPARE(queue.pendingCount(), 1);
    // Two outcomes may have posted more than one refill. Another pass shows that a surplus one
    // neither goes over the limit nor loads a second package for c or d.
    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
    QCOMPARE(queue.runningCount(), 2);
    QCOMPARE(transfers.at(2)->packagesLoaded, 1);
    QCOMPARE(transfers.at(3)->packagesLoaded, 1);
    QCOMPARE(transfers.at(4)->packagesLoaded, 0);
}

// A transfer that moves no more bytes gives its slot to the next one at once, until four
// per slot wait only for the server: the next one then keeps its slot.
void TestTransferQueue::settledTransferGivesItsSlotAtOnceUpToABound()
{
    // With one slot the bound is 4 x 1 = 4. After the loop a, b, c and d wait for their answers
    // and e runs; when e settles as well the bound is already reached, so f stays pending.
    gAppSetMaxTransferCount(1);
    RecordingQueue queue(true);
    QList<ScriptedTransfer *> transfers;
    for (const char *name : {"a", "b", "c", "d", "e", "f"}) {
        transfers << new ScriptedTransfer(QString::fromLatin1(name));
        queue.addLoader(transfers.last());
    }
    for (int i = 0; i < 4; ++i) {
        // No event pass follows: a transfer that settles outside its own start hands over the slot
        // within this very call.
        transfers.at(i)->settle();
        QVERIFY(queue.isRunning(transfers.at(i + 1)->key()));
        QCOMPARE(transfers.at(i + 1)->packagesLoaded, 1);
        QCOMPARE(queue.runningCount(), 1);
    }
    transfers.at(4)->settle();
    QVERIFY(queue.isRunning(QStringLiteral("e")));
    QCOMPARE(transfers.at(5)->packagesLoaded, 0);
    QCOMPARE(queue.pendingCount(), 1);
    // Settled transfers leave the running count but remain with the queue until their outcome:
    // four settled ones, e and f make six.
    QCOMPARE(queue.loaderCount(), 6);

    // The first one's answer comes: it ends, and e still holds the slot until its own ends.
    transfers.at(0)->succeed();
    // One answer brings the settled ones down to three, yet e is not moved out of its slot
    // afterwards. It settled while the bound was full and frees the slot only when it ends.
    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
    QCOMPARE(queue.succeeded, QStringList{QStringLiteral("a")});
    QCOMPARE(transfers.at(5)->packagesLoaded, 0);
    transfers.at(4)->succeed();
    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
    QVERIFY(queue.isRunning(QStringLiteral("f")));
    QCOMPARE(transfers.at(5)->packagesLoaded, 1);
}

// Transfers that settle inside their own start refill the slot from the event loop, one
// start per pass, not from inside each other's start.
void TestTransferQueue::transfersSettlingInTheirStartDoNotNest()
{
    gAppSetMaxTransferCount(1);
    // Without auto-start nothing begins while the transfers are being added, so the first start is
    // the one asked for below and the passes can be counted from there.
    RecordingQueue queue(false);
    QList<ScriptedTransfer *> transfers;
    for (const char *name : {"a", "b", "c"}) {
        transfers << new ScriptedTransfer(QString::fromLatin1(name));
        transfers.last()->settlesWhenStarted = true;
        queue.addLoader(transfers.last());
    }
    // Starts a, which settles before its start has returned. The slot is free at that moment, but
    // b has to wait for the next pass; starting it here would put one start inside another for as
    // long as the transfers keep settling.
    queue.loadNext();
    QCOMPARE(transfers.at(0)->packagesLoaded, 1);
    QCOMPARE(transfers.at(1)->packagesLoaded, 0);
    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
    QCOMPARE(transfers.at(1)->packagesLoaded, 1);
    QCOMPARE(transfers.at(2)->packagesLoaded, 0);
    QCoreApplication::sendPostedEvents(&queue, QEvent::MetaCall);
    QCOMPARE(transfers.at(2)->packagesLoaded, 1);
}

void TestTransferQueue::withoutAutoStartNothingRunsUntilAsked()
{
    RecordingQueue queue(false);
    QList<ScriptedTransfer *> transfers;
    for (const char *name : {"a", "b", "c", "d"}) {
        transfers << new ScriptedTransfer(QString::fromLatin1(name));
        queue.addLoader(transfers.last());
    }
    QCOMPARE(queue.runningCount(), 0);
    QCOMPARE(transfers.at(0)->packagesLoaded, 0);
    // The limit of 3 comes from init, so of the four transfers a, b and c start and d keeps
    // waiting.
    queue.loadNextInQueueDelayed();
    QTRY_COMPARE(queue.runningCount(), 3);
    QVERIFY(!queue.isRunning(QStringLiteral("d")));
    // With every slot taken, asking for more starts nothing.
    queue.loadNext();
    QCOMPARE(queue.runningCount(), 3);
}

void TestTransferQueue::emptyQueueFinishesAtOnce()
{
    RecordingQueue queue(true);
    QSignalSpy finished(&queue, &FileTransferQueue::finished);
    // The signal is counted without the event loop running in between, so an empty queue has to
    // report its end from within this call.
    queue.loadNext();
    QCOMPARE(finished.count(), 1);
}

void TestTransferQueue::cancelFreesSlotAndDropOnlyIsNotHandled()
{
    gAppSetMaxTransferCount(1);
    RecordingQueue queue(true);
    auto *first = new ScriptedTransfer(QStringLiteral("a"));
    auto *second = new ScriptedTransfer(QStringLiteral("b"));
    queue.addLoader(first);
    queue.addLoader(second);
    // The cancel is handled inside the call, so the record and the count are checked at once. The
    // refill still needs an event pass, which is why b is started by hand below.
    first->cancel();
    QCOMPARE(queue.cancelled, QStringList{"a"});
    QCOMPARE(queue.runningCount(), 0);
    queue.loadNext();
    QVERIFY(queue.isRunning(QStringLiteral("b")));
    // This time the flag is true: b leaves the queue, but the cancelled list still holds only a.
    second->lateReplyAfterCancel();
    QCOMPARE(queue.cancelled, QStringList{"a"});
    QVERIFY(!queue.hasLoader(QStringLiteral("b")));
}

void TestTransferQueue::removeLoaderCounts()
{
    gAppSetMaxTransferCount(2);
    RecordingQueue queue(true);
    QList<FileTransferSP> owned;
    for (const char *name : {"a", "b", "c"}) {
        auto *transfer = new ScriptedTransfer(QString::fromLatin1(name));
        queue.addLoader(transfer);
        // Keeps a strong reference to each transfer, so that one the queue has already let go can
        // still be passed to removeLoader.
        owned << transfer->sharedFromThis();
    }
    // With two slots c has not started, so removing it must leave the running count at 2.
    queue.removeLoader(owned.at(2)); // waiting
    QCOMPARE(queue.runningCount(), 2);
    queue.removeLoader(owned.at(0)); // running
    QCOMPARE(queue.runningCount(), 1);
    queue.takeOutOfRunning(QStringLiteral("b")); // paused
    // b has already left the running set and the count is 0. Removing it must not subtract again,
    // or the count would drop to -1 and the queue would later run one transfer too many.
    queue.removeLoader(owned.at(1));
    QCOMPARE(queue.runningCount(), 0);
    queue.removeLoader(owned.at(1));
    QCOMPARE(queue.runningCount(), 0);
}

// A folder's transfers end in any order, and waiting ones are cancelled: after each removal
// and refill the running ones are the earliest still there, none starts twice and a removed
// one never starts.
void TestTransferQueue::removalsInAnyOrderKeepTheRightOnesRunning()
{
    const int count = 30;
    gAppSetMaxTransferCount(3);
    RecordingQueue queue(true);
    QList<QSharedPointer<ScriptedTransfer>> owned;
    QStringList left;
    for (int i = 0; i < count; ++i) {
        auto *transfer = new ScriptedTransfer(QStringLiteral("t%1").arg(i));
        queue.addLoader(transfer);
        // sharedFromThis gives a pointer to the base class; the cast brings back the scripted type
        // without starting a second reference count.
        owned << transfer->sharedFromThis().staticCast<ScriptedTransfer>();
        left << transfer->key();
    }
    // Every index once, in an order that mixes running and waiting ones (7 is prime to 30).
    for (int step = 0; step < count; ++step) {
        // The steps remove t3, t10, t17 and t24, which wait, and then t1, which runs: 4 x 7 + 3 =
        // 31, and 31 % 30 = 1. After that t0, t2 and t4 have to be the running ones.
        const auto &removed = owned.at((step * 7 + 3) % count);
        queue.removeLoader(removed);
        queue.removeLoader(removed); // a second removal changes nothing
        left.removeOne(removed->key());
        // The loop never returns to the event loop, so the refill is asked for directly at each
        // step. Checking before it would find freed slots still empty.
        queue.loadNext();
        // The list of those left keeps the order of adding, so its first three are the ones that
        // should run. Near the end it holds fewer than three and the slice shrinks with it, down
        // to none.
        const QStringList running = left.mid(0, 3);
        QCOMPARE(queue.runningCount(), running.size());
        QCOMPARE(queue.pendingCount(), left.size() - running.size());
        for (const auto &transfer : qAsConst(owned)) {
            const QString key = transfer->key();
            QCOMPARE(queue.isRunning(key), running.contains(key));
            QVERIFY2(transfer->packagesLoaded <= 1, qPrintable(key));
            if (left.contains(key) && !running.contains(key))
                QVERIFY2(transfer->packagesLoaded == 0, qPrintable(key));
        }
    }
    QCOMPARE(queue.loaderCount(), 0);
}

void TestTransferQueue::stoppedQueueForgetsFullPackages()
{
    RecordingQueue queue(true);
    auto *transfer = new ScriptedTransfer(QStringLiteral("a"));
    queue.addLoader(transfer);
    transfer->sendFullPackage();
    QVERIFY(queue.hasLoader(QStringLiteral("a")));
    queue.stop();
    // Before the stop the same signal left the transfer in the queue. After it the key is
    // forgotten, but the transfer still runs and holds its slot.
    transfer->sendFullPackage();
    QVERIFY(!queue.hasLoader(QStringLiteral("a")));
    QCOMPARE(queue.runningCount(), 1);
    QSignalSpy finished(&queue, &FileTransferQueue::finished);
    transfer->succeed();
    QCOMPARE(queue.runningCount(), 0);
    // The wait counts only a signal that arrives during it, so the stopped queue has to report its
    // end from a later event pass and not from inside the outcome.
    QVERIFY(finished.wait());
}

// A transfer of a stopped queue that forgot its full package and then gives its slot back
// (its last block is in, the server's answer is out) goes on running: it is held until its
// outcome, not freed in the middle of its own step (a sync paused or signed out while its
// uploads sent their last blocks).
void TestTransferQueue::stoppedQueueHoldsATransferUntilItsOutcome()
{
    RecordingQueue queue(true);
    auto *transfer = new ScriptedTransfer(QStringLiteral("a"));
    queue.addLoader(transfer);
    // A weak pointer, because a strong one would keep the transfer alive by itself and hide
    // whether the queue still holds it.
    const FileTransferWP held = transfer->sharedFromThis();
    queue.stop();
    transfer->sendFullPackage();
    transfer->settle();
    QVERIFY(held);
    QVERIFY(!queue.hasLoader(QStringLiteral("a")));
    QCOMPARE(queue.runningCount(), 0);

    // The temporary strong pointer keeps the transfer alive until the statement ends, even if the
    // queue lets go during the outcome. Once it is gone no owner may be left, and the weak pointer
    // reads as null.
    held.toStrongRef().staticCast<ScriptedTransfer>()->succeed();
    QCOMPARE(queue.succeeded, QStringList{QStringLiteral("a")});
    QVERIFY(!held);
}

void TestTransferQueue::checksumThreadHandsBackTheTask()
{
    FileTransferTask task;
    task.path = _dir.filePath(QStringLiteral("sum.txt"));
    QFile file(task.path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    // Closing writes out the buffered bytes; otherwise the thread could read a file that is still
    // empty.
    file.close();
    auto *thread = new Md5GenerateThread(task);
    QSignalSpy checksum(thread, &Md5GenerateThread::checksum);
    thread->start();
    QVERIFY(checksum.wait());
    const auto done = checksum.first().first().value<FileTransferTask>();
    QCOMPARE(done.id, task.id);
    // The MD5 of the three bytes written above, in lower-case hex.
    QCOMPARE(done.file_checksum, QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

// The number goes before the last dot, as in "x.tar (1).gz", and at the end when no usable
// extension follows: no dot at all, nothing after it, nothing before it, or a space after it as in
// "big.bin 0". Names that hold %1 or %2 have to come through unchanged, which text filled in with
// QString::arg could spoil.
void TestTransferQueue::freeName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << QStringList{"a.txt"} << "a.txt" << "a (1).txt";
    QTest::newRow("second") << QStringList{"a.txt", "a (1).txt"} << "a.txt" << "a (2).txt";
    QTest::newRow("no dot") << QStringList{"README"} << "README" << "README (1)";
    QTest::newRow("last dot") << QStringList{"x.tar.gz"} << "x.tar.gz" << "x.tar (1).gz";
    QTest::newRow("dot in an earlier word") << QStringList{"big.bin 0"} << "big.bin 0" << "big.bin 0 (1)";
    QTest::newRow("trailing dot") << QStringList{"notes."} << "notes." << "notes. (1)";
    QTest::newRow("only an extension") << QStringList{".profile"} << ".profile" << ".profile (1)";
    QTest::newRow("%1 in the name") << QStringList{"report%1.txt"} << "report%1.txt" << "report%1 (1).txt";
    QTest::newRow("%N in the extension") << QStringList{"a.%2"} << "a.%2" << "a (1).%2";
}

void TestTransferQueue::freeName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, wanted);
    QFETCH(QString, expected);
    // A new folder for each row, so a name made for one row cannot count as taken in the next.
    QTemporaryDir folder;
    for (const QString &name : existing) {
        QFile file(folder.filePath(name));
        // Opening for writing is enough to create the file; only its name matters here.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(gAppFreeFileName(folder.filePath(wanted)), folder.filePath(expected));
}

void TestTransferQueue::stagingFileReplacesDestination()
{
    QTemporaryDir sync;
    // The move accepts a source inside this cache folder as a staging file; a file elsewhere with
    // no synced item to match is refused.
    QVERIFY(QDir().mkpath(sync.filePath(QStringLiteral(".vek/cache"))));
    const QString staging = sync.filePath(QStringLiteral(".vek/cache/task"));
    const QString destination = sync.filePath(QStringLiteral("report.txt"));
    // Each file is closed as its pass ends, so both texts are on hand before the move.
    for (const auto &[path, text] : {std::pair{staging, "new"}, std::pair{destination, "old"}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString destinationId, finalDestination;
    LogCapture log;
    // The last argument chooses what happens to a taken name: false replaces the file there, true
    // keeps it and looks for a free name.
    QVERIFY(gAppMoveFileOverride(staging, QString(), destination, QString(), destinationId, finalDestination, false));
    QCOMPARE(finalDestination, destination);
    // A move that worked writes no error line.
    QVERIFY(!log.contains(QStringLiteral("MoveFileEx Error")));
    QVERIFY(!QFile::exists(staging));
    QFile moved(destination);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), QByteArray("new"));

    // With a free name the existing file stays as it was.
    QFile again(staging);
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.write("newer");
    again.close();
    QVERIFY(gAppMoveFileOverride(staging, QString(), destination, QString(), destinationId, finalDestination, true));
    QCOMPARE(finalDestination, sync.filePath(QStringLiteral("report (1).txt")));
    // The old content is "new" with 3 bytes and the second download is "newer" with 5, so the size
    // alone shows that the destination was left as it was.
    QCOMPARE(QFileInfo(destination).size(), qint64(3));
}

// Promise: a crash in the middle — a run killed after placing a download but before
// recording it leaves the destination naming the staging file; the resumed move takes it as
// placed and makes no second copy beside it.
void TestTransferQueue::stagingFilePlacedBeforeAKillIsNotPlacedAgain()
{
    QTemporaryDir sync;
    QVERIFY(QDir().mkpath(sync.filePath(QStringLiteral(".vek/cache"))));
    const QString staging = sync.filePath(QStringLiteral(".vek/cache/task"));
    const QString destination = sync.filePath(QStringLiteral("report.txt"));
    QFile file(staging);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("content");
    file.close();
    QString destinationId, finalDestination;
    // Free names are asked for, but the destination is not taken yet, so the file gets the plain
    // name.
    QVERIFY(gAppMoveFileOverride(staging, QString(), destination, QString(), destinationId, finalDestination, true));
    QCOMPARE(finalDestination, destination);
    // Killed here: the row never said done, and the resumed download moves the same staging file.
    QVERIFY(gAppMoveFileOverride(staging, QString(), destination, QString(), destinationId, finalDestination, true));
    QCOMPARE(finalDestination, destination);
    // A repeated move that took the existing file for a foreign one would have left "report
    // (1).txt" beside it.
    QCOMPARE(QDir(sync.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.txt")});
    QFile placed(destination);
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(placed.readAll(), QByteArray("content"));
}

void TestTransferQueue::nothingMovedIsReported()
{
    QTemporaryDir folder;
    const QString outside = folder.filePath(QStringLiteral("not-staging.txt"));
    const QString destination = folder.filePath(QStringLiteral("target.txt"));
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QString destinationId, finalDestination;
    // Neither a staging file nor the synced item of the rid: nothing moves, and it says so.
    QVERIFY(!gAppMoveFileOverride(outside, QString(), destination, QString(), destinationId, finalDestination, false));
    QVERIFY(!QFile::exists(destination));
    // A refused move must leave the source where it is, or the content would be lost.
    QVERIFY(QFile::exists(outside));
    QVERIFY(!gAppMoveFileOverride(folder.filePath(QStringLiteral("missing")), destination, destination, QString(),
                                  destinationId, finalDestination, false));
}

void TestTransferQueue::sessionMakesTheQueuesOnceRegistered()
{
    // This has to come before the registration, which lasts for the rest of the process. Once
    // another test had registered the objects, the factory would no longer come back empty.
    QVERIFY(!SessionObjectFactories::createTransferTaskQueue(_dir.path()));
    gAppRegisterTransferSessionObjects();
    QVERIFY(SessionObjectFactories::createTransferTaskQueue(_dir.path()));
    QVERIFY(SessionObjectFactories::createFileSyncerQueue(_dir.path()));
}

// Runs with a core application only: the tests need its event loop for posted calls and signals,
// but no display.
QTEST_GUILESS_MAIN(TestTransferQueue)
#include "tst_transferqueue.moc"
