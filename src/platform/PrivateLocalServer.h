#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// A local socket server that only this user can reach: the socket lives in a folder of the
// user's runtime folder that is the user's alone (mode 0700), and every connection is
// checked again by the peer's user id (SO_PEERCRED); a connection from another user is
// closed at once with a log line. The stand-in for the named pipes and window messages that
// processes of one desktop session exchange.
class PrivateLocalServer : public QObject
{
    Q_OBJECT
public:
    explicit PrivateLocalServer(QObject *parent = nullptr);
    ~PrivateLocalServer() override;

    // Listens on socketPath(name), replacing a socket file left by a process that ended
    // without removing it; the socket is made 0600. Call only when no other process of this
    // user serves the name.
    bool listen(const QString &name);

    // The folder "vek" in $XDG_RUNTIME_DIR ("vek-<uid>" in the temporary folder when that is
    // unset), made with mode 0700 when missing. Null when it cannot be made, or when what is
    // there is not a folder, belongs to another user or is open to others (it is left as it
    // is, with a log line): nothing may listen or connect there then.
    static QString privateRuntimeDir();
    // The path privateRuntimeDir() uses, as a path only: nothing is made or checked.
    static QString privateRuntimeDirPath();
    static QString socketPath(const QString &name);
    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsSameUser(qintptr socketDescriptor);

signals:
    // A checked connection; the socket is a child of the server until the receiver takes it.
    void newConnection(QLocalSocket *socket);

private slots:
    void acceptConnections();

private:
    QLocalServer *_server;
};
