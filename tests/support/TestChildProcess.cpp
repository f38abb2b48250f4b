/*
 * Runs a helper program for a test, with its output in a log file, and shows the end of that log
 * when something goes wrong. startAndWait() polls until the caller's check passes; stopAndWait()
 * or killAndWait() ends the process. They share _stopping with onFinished(): while it is set, an
 * exit is expected and stays silent; while it is clear, an exit prints the log tail.
 */
#include "TestChildProcess.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>


namespace {
const int kStopTimeoutMs = 10000;
const int kKillTimeoutMs = 5000;
const int kReadyPollMs = 50;
const qint64 kTailBytes = 64 * 1024;
} // namespace

TestChildProcess::TestChildProcess(const QString &logName, QObject *parent)
    : DyingChildProcess(parent)
    , _logPath(_logDir.filePath(logName))
{
    setProcessChannelMode(QProcess::MergedChannels);
    setStandardOutputFile(_logPath, QIODevice::Append);
    connect(this, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &TestChildProcess::onFinished);
}

TestChildProcess::~TestChildProcess()
{
    stopAndWait();
}

bool TestChildProcess::startAndWait(const QString &name, int timeoutMs, const std::function<bool()> &isReady,
                                    QString *error)
{
    // The message is built before the kill below, so it tells of the process as it was. _stopping
    // stays set on this path, so the kill is not printed as a crash.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why + QStringLiteral(" (log: %1)").arg(_logPath);
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(kKillTimeoutMs);
        }
        return false;
    };
    // An exit while starting is reported through error, not as a surprise.
    _stopping = true;
    start();
    if (!waitForStarted(kStopTimeoutMs))
        return fail(QStringLiteral("cannot start %1: %2").arg(program(), errorString()));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (state() == QProcess::NotRunning)
            return fail(QStringLiteral("%1 exited with code %2").arg(name).arg(exitCode()));
        if (isReady()) {
            // From here on an exit is a surprise that onFinished() reports.
            _stopping = false;
            return true;
        }
        // A readiness poll of a process we cannot get a signal from; not a wait for a result.
        QThread::msleep(kReadyPollMs);
    }
    return fail(QStringLiteral("%1 did not answer in time").arg(name));
}

bool TestChildProcess::stopAndWait()
{
    // Nothing left to stop counts as success, even after a crash.
    if (state() == QProcess::NotRunning)
        return true;
    // Printed before terminate(), so that lines of the shutdown do not push out those of the
    // failed test.
    printLogTailIfTestFailed();
    _stopping = true;
    terminate();
    // True needs an exit code of 0 after terminate(); a program that SIGTERM simply kills counts
    // as crashed and gives false.
    if (waitForFinished(kStopTimeoutMs))
        return exitStatus() == QProcess::NormalExit && exitCode() == 0;
    qWarning().noquote() << program() << "did not end on SIGTERM; killed";
    kill();
    waitForFinished(kKillTimeoutMs);
    return false;
}

void TestChildProcess::killAndWait()
{
    if (state() == QProcess::NotRunning)
        return;
    _stopping = true;
    kill();
    waitForFinished(kKillTimeoutMs);
}

void TestChildProcess::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (_stopping)
        return;
    printLogTail(status == QProcess::CrashExit ? QStringLiteral("%1 crashed").arg(program())
                                               : QStringLiteral("%1 exited with code %2").arg(program()).arg(exitCode));
}

QString TestChildProcess::logTail(int lines) const
{
    QFile log(_logPath);
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    if (log.size() > kTailBytes)
        log.seek(log.size() - kTailBytes);
    QList<QByteArray> all = log.readAll().split('\n');
    // A closing newline leaves an empty last piece: "a\nb\n" splits into "a", "b" and "".
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    // With 5 lines in the log, asking for 3 starts at index 2, and asking for 10 starts at 0.
    const int first = qMax(0, all.size() - lines);
    QStringList tail;
    for (int i = first; i < all.size(); ++i)
        tail.append(QString::fromUtf8(all.at(i)));
    return tail.join(QLatin1Char('\n'));
}

void TestChildProcess::printLogTail(const QString &why) const
{
    qWarning().noquote() << QStringLiteral("%1; the last lines of %2:").arg(why, _logPath);
    const QString tail = logTail();
    qWarning().noquote() << (tail.isEmpty() ? QStringLiteral("(the log is empty)") : tail);
}

void TestChildProcess::printLogTailIfTestFailed() const
{
    // currentTestFunction() is null when no test function is running, and then there is no failure
    // to explain.
    if (QTest::currentTestFunction() && QTest::currentTestFailed())
        printLogTail(QStringLiteral("%1 served a failed test").arg(program()));
}
