/*
 * Counts incoming loopback connections. The newConnection signal and connections() both drain the
 * server's queue through takePending(), so each connection is counted once.
 */
#include "ConnectionCounter.h"

#include <QTcpSocket>

ConnectionCounter::ConnectionCounter()
{
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] { takePending(); });
}

bool ConnectionCounter::listen()
{
    return _server.listen(QHostAddress::LocalHost);
}

int ConnectionCounter::connections()
{
    // A zero wait only asks the kernel whether one is pending.
    while (_server.waitForNewConnection(0))
        takePending();
    // The wait does not report connections queued before this call.
    takePending();
    return _connections;
}

void ConnectionCounter::takePending()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        ++_connections;
        socket->abort();
        socket->deleteLater();
    }
}
