#include "DyingChildProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

DyingChildProcess::DyingChildProcess(QObject *parent)
    : QProcess(parent)
    , _parentPid(::getpid())
{
}

void DyingChildProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have died between fork() and prctl(): then no signal would come.
    if (::getppid() != _parentPid)
        ::_exit(127);
}
