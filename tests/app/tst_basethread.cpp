/*
 * Checks that a BaseThread can be stopped, whether run() polls the stop flag or waits in an event
 * loop, and that it can be started again. Tests wait for the loop's counter to move, then call
 * quit() and wait().
 */
#include "BaseThread.h"

#include <QtTest>

#include <atomic>

namespace {

// Loops until asked to stop, counting its rounds.
class PollingThread : public BaseThread
{
public:
    // Counted on the worker and read by the test thread, hence atomic.
    std::atomic<int> rounds{0};

protected:
    void run() override
    {
        while (!_stopped) {
            ++rounds;
            QThread::msleep(1);
        }
    }
};

} // namespace

class TestBaseThread : public QObject
{
    Q_OBJECT
private slots:
    void quitStopsPollingLoop();
    void quitBeforeStartIsClearedByStart();
    void restartAfterFinish();
    void quitEndsEventLoop();
};

void TestBaseThread::quitStopsPollingLoop()
{
    PollingThread thread;
    thread.start();
    QTRY_VERIFY(thread.rounds > 0);
    thread.quit();
    QVERIFY(thread.isStopRequested());
    QVERIFY(thread.wait(5000));
}

void TestBaseThread::quitBeforeStartIsClearedByStart()
{
    PollingThread thread;
    // A stop request made before the start stays set until start() clears it; otherwise the
    // polling loop would end before its first round.
    thread.quit();
    QVERIFY(thread.isStopRequested());
    thread.start();
    QVERIFY(!thread.isStopRequested());
    QTRY_VERIFY(thread.rounds > 0);
    QVERIFY(thread.isRunning());
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestBaseThread::restartAfterFinish()
{
    PollingThread thread;
    thread.start(QThread::LowPriority);
    QTRY_VERIFY(thread.rounds > 0);
    thread.quit();
    QVERIFY(thread.wait(5000));
    // Read after wait(), so the first run can no longer raise it.
    const int before = thread.rounds;
    thread.start();
    QTRY_VERIFY(thread.rounds > before);
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void TestBaseThread::quitEndsEventLoop()
{
    // The default run() waits in exec(); quit() ends it as well.
    BaseThread thread;
    thread.start();
    QTRY_VERIFY(thread.isRunning());
    thread.quit();
    QVERIFY(thread.wait(5000));
    QVERIFY(thread.isStopRequested());
}

QTEST_GUILESS_MAIN(TestBaseThread)
#include "tst_basethread.moc"
