#include "NetworkCheckThread.h"

#include "ServerUrl.h"
#include "TcpProbe.h"

#include <QUrl>

#include <chrono>

NetworkCheckThread::NetworkCheckThread(QObject *parent)
    : BaseThread(parent)
{
    // The system's name of the thread, for top -H and a profiler.
    setObjectName(QStringLiteral("vek-net-probe"));
}

void NetworkCheckThread::quit()
{
    BaseThread::quit();
    // Taking the lock orders the stop flag before the wake-up: a rest that has just checked
    // the flag is already waiting when it is woken.
    std::lock_guard<std::mutex> lock(_restMutex);
    _restEnded.notify_all();
}

void NetworkCheckThread::run()
{
    while (!_stopped) {
        // Read anew each round: the host may be changed in the settings meanwhile.
        const QUrl server = gAppServerOrigin();
        const bool reachable = TcpProbe::canConnect(server.host(), static_cast<quint16>(server.port(80)),
                                                    ProbeTimeoutMs);
        emit serverStateChanged(reachable);
        restBeforeNextAttempt();
    }
}

void NetworkCheckThread::restBeforeNextAttempt()
{
    std::unique_lock<std::mutex> lock(_restMutex);
    _restEnded.wait_for(lock, std::chrono::milliseconds(_pauseMs.load()), [this] { return _stopped.load(); });
}
