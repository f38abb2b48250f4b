#include "SingleInstance.h"

#include "PrivateLocalServer.h"

#include <QDebug>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , _name(name)
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so a start that finds the lock free finds no socket.
    _server.reset();
    _lock.reset();
}

bool SingleInstance::claim()
{
    if (_first)
        return true;
    const QString socket = PrivateLocalServer::socketPath(_name);
    if (socket.isEmpty()) {
        // Without a folder of our own nothing can be shared safely: this instance runs, but a
        // later start cannot find it (and starts one of its own).
        qWarning() << "no private runtime folder: this instance cannot be found by a later start";
        _first = true;
        return true;
    }
    _lock = std::make_unique<QLockFile>(socket + QStringLiteral(".lock"));
    // Stale only when its process is gone: a lock of a long-running instance never ages out.
    _lock->setStaleLockTime(0);
    if (!_lock->tryLock(0)) {
        _lock.reset();
        return false;
    }
    _server = std::make_unique<PrivateLocalServer>();
    connect(_server.get(), &PrivateLocalServer::newConnection, this, &SingleInstance::serve);
    if (!_server->listen(_name))
        qWarning() << "a later start cannot reach this instance: it will start a second one";
    _first = true;
    return true;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    QPointer<QLocalSocket> guard(socket);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
        if (!guard || !guard->canReadLine())
            return;
        const QByteArray request = guard->readLine(64);
        if (request != kShowRequest) {
            qWarning() << "an unknown request from a later start was ignored";
            guard->abort();
            return;
        }
        qInfo() << "a later start asks this instance to show itself";
        if (_handler)
            _handler();
        if (guard && guard->state() == QLocalSocket::ConnectedState) {
            guard->write(kShown);
            guard->flush();
            guard->disconnectFromServer();
        }
    });
}

bool SingleInstance::sendShowRequest(const QString &name, int connectTimeoutMs)
{
    const QString path = PrivateLocalServer::socketPath(name);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(connectTimeoutMs))
        return false;
    // Like a sent window message: no time limit on the answer, which may wait for a dialog.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(-1))
            return false;
    }
    return socket.readLine(64) == kShown;
}
