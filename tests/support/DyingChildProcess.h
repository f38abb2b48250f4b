#pragma once

#include <QProcess>

// A process a test starts that cannot outlive the test: the kernel kills it when the test
// process dies, however the test ends (a failed check, a crash, ctest's timeout kill).
//
// PR_SET_PDEATHSIG fires when the *thread* that forked the child ends, not the process.
// QProcess forks in the thread that calls start(): start these from the test's main thread,
// never from a short-lived worker thread.
class DyingChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit DyingChildProcess(QObject *parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    qint64 _parentPid;
};
