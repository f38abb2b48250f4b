#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalSocket;

// Answers the status requests of one connected file-manager extension: for each 528-byte
// request (a 32-bit header the service ignores, the full local path as 261 UTF-16LE units
// ended by a zero unit, 2 spare bytes) one byte: 1 never synced (ignored by name or filtered
// extension), 2 synced, 3 not yet synced (the item or something below it waits for a run, or
// that cannot be told). A path that is not an item of the sync folder - the folder itself,
// outside it, or a path field without a zero unit - closes the connection without a byte.
//
// An object on the status service's thread, not a thread of its own: the service's event
// loop serves every client, and a client that goes quiet mid-request holds nothing up.
class StatusResponse : public QObject
{
    Q_OBJECT
public:
    static constexpr int RequestSize = 528;

    // Takes the socket over (it becomes a child).
    StatusResponse(QLocalSocket *socket, const QString &syncDir, QObject *parent = nullptr);
    ~StatusResponse() override;

signals:
    // The client went away or was closed; emitted once. The service then deletes this object.
    void finished();

private slots:
    void readRequests();
    void clientGone();

private:
    // The reply byte for a path, or 0 when the connection is to be closed unanswered.
    int statusOf(const QString &fullPath) const;
    void closeUnanswered();
    void finish();

    QPointer<QLocalSocket> _socket;
    const QString _syncDir;
    const QString _databasePath;
    QByteArray _buffer;
    bool _finished = false;
};
