#pragma once

#include "BaseThread.h"

// Probes the configured server over and over until asked to stop, reporting each result.
class NetworkCheckThread : public BaseThread
{
    Q_OBJECT
public:
    explicit NetworkCheckThread(QObject *parent = nullptr);

    // How long one connection attempt may take.
    static const int ProbeTimeoutMs = 5000;

signals:
    void serverStateChanged(bool reachable);

protected:
    void run() override;
};
