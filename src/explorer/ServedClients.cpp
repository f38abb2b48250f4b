/*
 * Turns sockets away while as many clients as allowed are being served.
 */
#include "ServedClients.h"

#include <QDebug>
#include <QLocalSocket>

ServedClients::ServedClients(int maxClients, const char *service)
    : _maxClients(maxClients)
    , _service(service)
{
}

ServedClients::~ServedClients() = default;

bool ServedClients::admit(QLocalSocket *socket)
{
    // Admitting counts nothing; take() does, so it must come before the next admit().
    if (_count < _maxClients)
        return true;
    qWarning() << "a" << _service << "client was closed:" << _maxClients << "are connected already";
    socket->abort();
    socket->deleteLater();
    return false;
}
