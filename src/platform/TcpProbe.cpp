#include "TcpProbe.h"

#include <QNetworkProxy>
#include <QTcpSocket>

bool TcpProbe::canConnect(const QString &host, quint16 port, int timeoutMs)
{
    if (host.isEmpty())
        return false;
    QTcpSocket socket;
    // The probe asks whether the server itself answers, as the system check did; a proxy
    // that refuses tunnels must not make a reachable server look offline.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(host, port);
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}
