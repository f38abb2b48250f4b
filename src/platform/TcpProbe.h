#pragma once

#include <QString>

// Stands in for InternetCheckConnection: whether a TCP connection to host:port can be made
// within the timeout. Blocking; meant for a worker thread. The connection is closed at once.
class TcpProbe
{
public:
    static bool canConnect(const QString &host, quint16 port, int timeoutMs);
};
