#pragma once

#include <QObject>

class QLocalSocket;

// The clients a local socket service serves at once, at most a fixed number: one response
// object per connection, made on the service's thread, a child of this object (which lives
// there too) and deleted there as soon as it has finished. What is still connected goes with
// this object when the service's loop ends.
class ServedClients : public QObject
{
    Q_OBJECT
public:
    // service: how the log lines name the socket ("status", "command").
    ServedClients(int maxClients, const char *service);
    ~ServedClients() override;

    // Whether one more client may be served now; otherwise the socket is closed at once, with
    // a log line.
    bool admit(QLocalSocket *socket);
    // Takes the response made for an admitted socket; Response has a finished() signal.
    template<typename Response>
    void take(Response *response)
    {
        response->setParent(this);
        ++_count;
        connect(response, &Response::finished, this, [this, response] {
            --_count;
            response->deleteLater();
        });
    }
    int count() const { return _count; }

private:
    const int _maxClients;
    const char *const _service;
    int _count = 0;
};
