#include "PrivateLocalServer.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

PrivateLocalServer::PrivateLocalServer(QObject *parent)
    : QObject(parent)
    , _server(new QLocalServer(this))
{
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &PrivateLocalServer::acceptConnections);
}

PrivateLocalServer::~PrivateLocalServer() = default;

QString PrivateLocalServer::privateRuntimeDir()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QString();
    const QString dir = runtime + QStringLiteral("/vek");
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning() << "cannot make the private runtime folder" << dir;
        return QString();
    }
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        qWarning() << "the runtime folder" << dir << "is not a folder of this user: no local sockets";
        return QString();
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        qWarning() << "the runtime folder" << dir << "is open to other users and cannot be closed";
        return QString();
    }
    return dir;
}

QString PrivateLocalServer::socketPath(const QString &name)
{
    const QString dir = privateRuntimeDir();
    if (dir.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    return dir + QLatin1Char('/') + name;
}

bool PrivateLocalServer::peerIsSameUser(qintptr socketDescriptor)
{
    struct ucred peer;
    socklen_t length = sizeof(peer);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::geteuid();
}

bool PrivateLocalServer::listen(const QString &name)
{
    const QString path = socketPath(name);
    if (path.isEmpty())
        return false;
    // Only a socket file may be replaced: anything else of that name stays and wins.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        struct stat info;
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            QLocalServer::removeServer(path);
    }
    if (!_server->listen(path)) {
        qWarning() << "cannot listen on" << path << ":" << _server->errorString();
        return false;
    }
    return true;
}


void PrivateLocalServer::acceptConnections()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        if (!peerIsSameUser(socket->socketDescriptor())) {
            qWarning() << "a connection from another user on" << _server->fullServerName() << "was refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        emit newConnection(socket);
    }
}
