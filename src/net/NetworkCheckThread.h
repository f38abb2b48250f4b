#pragma once

#include "BaseThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Probes the configured server until asked to stop, reporting each result, and rests between
// two attempts so that a run its owner does not stop at once does not hammer the server.
class NetworkCheckThread : public BaseThread
{
    Q_OBJECT
public:
    explicit NetworkCheckThread(QObject *parent = nullptr);

    // How long one connection attempt may take.
    static const int ProbeTimeoutMs = 5000;
    // The rest between two attempts of one run.
    static const int DefaultPauseMs = 1000;
    void setPauseMs(int pauseMs) { _pauseMs = pauseMs; }

public slots:
    // Also cuts the rest between two attempts short, so the thread ends without waiting it out.
    void quit();

signals:
    void serverStateChanged(bool reachable);

protected:
    void run() override;

private:
    void restBeforeNextAttempt();

    std::atomic<int> _pauseMs{DefaultPauseMs};
    std::mutex _restMutex;
    std::condition_variable _restEnded;
};
