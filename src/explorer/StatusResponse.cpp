#include "StatusResponse.h"

#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SessionServices.h"
#include "SyncNameFilter.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>

namespace {

constexpr int kPathOffset = 4;
constexpr int kPathUnits = 261;

enum Reply { Ignored = 1, Synced = 2, Unsynced = 3 };

// The text of the path field up to its first zero unit; empty when it has none.
QString pathOfRequest(const char *request)
{
    const char *units = request + kPathOffset;
    QString path;
    path.reserve(kPathUnits);
    for (int i = 0; i < kPathUnits; ++i) {
        const ushort unit = qFromLittleEndian<quint16>(units + 2 * i);
        if (unit == 0)
            return path;
        path.append(QChar(unit));
    }
    return QString();
}

// Items the file manager shows as never synced: what the sync leaves out by name, with the
// extensions the server filters. A folder is never one of them for its extension.
bool isIgnoredByName(const QString &fullPath)
{
    const QString name = fullPath.mid(fullPath.lastIndexOf(QLatin1Char('/')) + 1);
    // The session may change the list on its thread: a copy is read per request.
    SessionServices *session = SessionServices::installed();
    const QStringList filters = session ? session->webFilterFormats() : QStringList();
    return gAppIsFilteredName(name, gAppIsRealFolder(fullPath), filters);
}

} // namespace

StatusResponse::StatusResponse(QLocalSocket *socket, const QString &syncDir, QObject *parent)
    : QObject(parent)
    , _socket(socket)
    , _syncDir(syncDir)
    , _databasePath(gAppUserDatabasePathOf(syncDir))
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::readyRead, this, &StatusResponse::readRequests);
    connect(socket, &QLocalSocket::disconnected, this, &StatusResponse::clientGone);
    // Bytes may have come before the connections were made.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &StatusResponse::readRequests, Qt::QueuedConnection);
    if (socket->state() != QLocalSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &StatusResponse::clientGone, Qt::QueuedConnection);
}

StatusResponse::~StatusResponse()
{
    if (_socket) {
        disconnect(_socket, nullptr, this, nullptr);
        _socket->abort();
    }
}

void StatusResponse::readRequests()
{
    if (_finished || !_socket)
        return;
    _buffer += _socket->readAll();
    while (!_finished && _buffer.size() >= RequestSize) {
        const QString path = pathOfRequest(_buffer.constData());
        _buffer.remove(0, RequestSize);
        const int reply = statusOf(path);
        if (reply == 0) {
            closeUnanswered();
            return;
        }
        const char byte = char(reply);
        if (_socket->write(&byte, 1) != 1 || !_socket->flush()) {
            qWarning() << "Write status fail" << _socket->error() << _socket->errorString();
            closeUnanswered();
            return;
        }
    }
}

int StatusResponse::statusOf(const QString &fullPath) const
{
    if (fullPath.isEmpty())
        return 0;
    // Only a path below the sync folder, on whole names once "." and ".." are resolved, is an
    // item: "<sync folder>2/a" or "<sync folder>/a/../../x" are not.
    const QString itemPath = gAppItemPathFromLocal(_syncDir, fullPath);
    if (itemPath.isNull() || itemPath == QLatin1String("\\"))
        return 0;
    if (isIgnoredByName(gAppLocalPathFromItem(_syncDir, itemPath)))
        return Ignored;
    // Opening a missing database would make it, and its folder, anew.
    if (!QFileInfo::exists(_databasePath))
        return Unsynced;
    bool ok = false;
    const bool unsynced = UserDatabase(_databasePath).isItemUnsynced(itemPath, &ok);
    // A lookup that failed is no proof of "synced".
    return !ok || unsynced ? Unsynced : Synced;
}

void StatusResponse::closeUnanswered()
{
    if (_socket) {
        disconnect(_socket, nullptr, this, nullptr);
        _socket->abort();
    }
    finish();
}

void StatusResponse::clientGone()
{
    if (_finished)
        return;
    // Also a client that left mid-request: what it sent is dropped unanswered.
    qWarning() << "Receive status fail. (!fSuccess || cbBytesRead == 0)";
    finish();
}

void StatusResponse::finish()
{
    if (_finished)
        return;
    _finished = true;
    emit finished();
}
