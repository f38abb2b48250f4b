#pragma once

#include <QString>
#include <QThread>

// The name of the status socket: "VEKCache-" followed by the hex SHA-1 of the UTF-8 of the
// sync folder's file-manager entry ("Target", written at login), or "VEKCache" alone when that
// cannot be read. A file-manager extension computes the same name from the same entry.
QString cacheStatusPipeName();

// The status socket of a login: file-manager extensions ask it for the overlay state of the
// items of the sync folder (see StatusResponse). A thread running an event loop with the
// server; each connected client is served by a StatusResponse object on this thread (not a
// thread per client), at most MaxClients at once, and one that finishes is removed at once.
// Ends with quit() and wait(): the clients and the socket file go with the loop. The socket
// lives in the user's private runtime folder and the peer's user is checked on every
// connection; where that folder cannot be used the thread runs without a socket.
class StatusService : public QThread
{
    Q_OBJECT
public:
    static constexpr int MaxClients = 255;

    // socketName is taken as it is (the hub reads cacheStatusPipeName() once at login).
    StatusService(const QString &syncDir, const QString &socketName, QObject *parent = nullptr);
    ~StatusService() override;

    QString socketName() const { return _socketName; }

protected:
    void run() override;

private:
    const QString _syncDir;
    const QString _socketName;
};
