#include "PrivateLocalServer.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>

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

QString PrivateLocalServer::privateRuntimeDirPath()
{
    // The login's runtime folder when the session names one; otherwise a folder of this user's
    // own in the temporary folder (never one that another user may have made first).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QDir::tempPath() + QStringLiteral("/vek-%1").arg(::geteuid())
                             : runtime + QStringLiteral("/vek");
}

QString PrivateLocalServer::privateRuntimeDir()
{
    const QString dir = privateRuntimeDirPath();
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning() << "cannot make the private runtime folder" << dir << ":" << ::strerror(errno);
        return QString();
    }
    // A folder found there is used only when it is this user's alone. One that is wider is
    // not narrowed: somebody else may already have put a socket or a link into it.
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        qWarning() << "the runtime folder" << dir << "is not a folder of this user: no local sockets";
        return QString();
    }
    if ((info.st_mode & 0077) != 0) {
        qWarning() << "the runtime folder" << dir << "is open to other users ( mode"
                   << QString::number(info.st_mode & 07777, 8) << "): no local sockets";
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
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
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
    // The user-only option leaves the socket 0700; it is no program to run.
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        qWarning() << "cannot narrow the socket" << path << "to its user:" << ::strerror(errno);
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
