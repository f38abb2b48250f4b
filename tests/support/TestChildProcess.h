#pragma once

#include "DyingChildProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>

// A server process started by a test (devserver, mosquitto). It cannot outlive the test
// (DyingChildProcess). Its output goes to a log file in a temporary folder of
// its own, never into the test's stdout/stderr: a server holding ctest's pipe open would
// make ctest wait for it. The log's tail is printed when the server exits on its own and
// when it is stopped or destroyed while a failed test is running; the fixtures print it
// when the server fails to start.
class TestChildProcess : public DyingChildProcess
{
    Q_OBJECT
public:
    // logName: the log file's name, e.g. "devserver.log". Restarts append to the same log.
    explicit TestChildProcess(const QString &logName, QObject *parent = nullptr);
    ~TestChildProcess() override;

    // Starts the program with the prepared arguments and polls isReady until it answers,
    // the process exits or timeoutMs runs out. On failure the process is killed and error
    // says why, naming the log (whose tail the fixture prints once it gives up).
    bool startAndWait(const QString &name, int timeoutMs, const std::function<bool()> &isReady, QString *error);
    // SIGTERM, then waits for the exit (SIGKILL after 10 s). True when it ended by itself
    // with exit code 0 (or was not running). Prints the log's tail first when the test
    // function running now has failed.
    bool stopAndWait();
    // SIGKILL, as a crash ends a process, and waits for the exit.
    void killAndWait();

    QString logPath() const { return _logPath; }
    // The last lines of the log.
    QString logTail(int lines = 40) const;
    // Prints the tail as warnings, with why it is shown.
    void printLogTail(const QString &why) const;
    // Prints the tail when the test function running now has failed.
    void printLogTailIfTestFailed() const;

protected:
    // Runs in the child between fork and exec.

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QTemporaryDir _logDir;
    QString _logPath;
    bool _stopping = false; // an exit now is expected: no report of its own
};
