/*
 * Lets the system pick a port by listening on port 0, then releases it.
 */
#include "LoopbackPort.h"

#include <QHostAddress>
#include <QTcpServer>

quint16 gTestFreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
