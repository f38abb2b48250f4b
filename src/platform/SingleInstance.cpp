#include "SingleInstance.h"

#include "PrivateLocalServer.h"

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");

} // namespace

SingleInstance::SingleInstance(const QString &lockFolder, const QString &name, QObject *parent)
    : QObject(parent)
    , _lockFolder(lockFolder)
    , _name(name)
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so a start that finds the lock free finds no socket.
    _server.reset();
    _lock.reset();
}

QString SingleInstance::lockFilePath() const
{
    return _lockFolder + QLatin1Char('/') + _name + QStringLiteral(".lock");
}

SingleInstance::Claim SingleInstance::claim()
{
    if (_lock)
        return First;
    const QString path = lockFilePath();
    if (_lockFolder.isEmpty() || !QDir().mkpath(_lockFolder)) {
        qWarning() << "cannot make the folder of the instance lock" << _lockFolder;
        return Unavailable;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Stale only when its process is gone: a lock of a long-running instance never ages out.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return AlreadyRunning;
        qWarning() << "cannot take the instance lock" << path << "( error" << int(lock->error()) << ")";
        return Unavailable;
    }
    _lock = std::move(lock);
    listenForShowRequests();
    return First;
}

void SingleInstance::listenForShowRequests()
{
    _server = std::make_unique<PrivateLocalServer>();
    connect(_server.get(), &PrivateLocalServer::newConnection, this, &SingleInstance::serve);
    if (!_server->listen(_name)) {
        // Without a private runtime folder there is no socket: the lock alone keeps a later
        // start from running, but it cannot bring this instance forward.
        qWarning() << "no socket for show requests: a later start cannot ask this instance to show itself";
        _server.reset();
    }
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
