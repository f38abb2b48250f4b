#pragma once

#include <QTcpServer>

// A listener on a free loopback port that answers nothing: it counts the connections made
// to it and closes each at once, so a client that reached it is seen and does not wait for
// an answer. For tests that show a request never reached a port.
class ConnectionCounter
{
public:
    ConnectionCounter();
    ConnectionCounter(const ConnectionCounter &) = delete;
    ConnectionCounter &operator=(const ConnectionCounter &) = delete;

    bool listen();
    quint16 port() const { return _server.serverPort(); }
    // The connections made so far, those the kernel has accepted and the event loop has not
    // yet handed over included: a client's connect() returns only once its connection waits
    // here, so a client that has ended its request is counted without waiting.
    int connections();

private:
    void takePending();

    QTcpServer _server;
    int _connections = 0;
};
