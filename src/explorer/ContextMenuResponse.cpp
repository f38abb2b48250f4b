#include "ContextMenuResponse.h"

#include "FSNode.h"
#include "SessionServices.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>

#include <memory>

namespace {

constexpr int kLengthSize = 4;
constexpr int kPathsOffset = 2;

// The paths text of a message: UTF-16LE units from the third byte up to the first zero unit,
// never past the end (an odd last byte is no unit).
QString pathsText(const QByteArray &message)
{
    QString text;
    for (int at = kPathsOffset; at + 1 < message.size(); at += 2) {
        const quint16 unit = qFromLittleEndian<quint16>(message.constData() + at);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// The signed-in sync folder's database, opened for this request alone: the service outlives
// logins, so the folder is asked anew each time. Null while nobody is signed in or the file
// is not there (opening a missing file would make it, and its folder, anew).
std::unique_ptr<UserDatabase> openSnapshot()
{
    SessionServices *services = SessionServices::installed();
    const QString syncDir = services ? services->syncDirPath() : QString();
    const QString path = syncDir.isEmpty() ? QString() : gAppUserDatabasePathOf(syncDir);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qInfo() << "no signed-in sync folder with a database: the paths of the request have no ids";
        return nullptr;
    }
    return std::make_unique<UserDatabase>(path);
}

} // namespace

ContextMenuResponse::ContextMenuResponse(QLocalSocket *socket, QObject *parent)
    : QObject(parent)
    , _socket(socket)
{
    _socket->setParent(this);
    connect(_socket, &QLocalSocket::readyRead, this, &ContextMenuResponse::readMessages);
    connect(_socket, &QLocalSocket::disconnected, this, &ContextMenuResponse::clientGone);
    // Bytes may have come, or the client gone, before the connections were made. They are
    // served from the event loop: the owner connects to the signals once this returns.
    if (_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ContextMenuResponse::readMessages, Qt::QueuedConnection);
    if (_socket->state() != QLocalSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &ContextMenuResponse::clientGone, Qt::QueuedConnection);
}

ContextMenuResponse::~ContextMenuResponse() = default;

void ContextMenuResponse::readMessages()
{
    if (_ended)
        return;
    if (_socket->isOpen())
        _received += _socket->readAll();
    while (!_ended && _received.size() >= kLengthSize) {
        const quint32 size = qFromLittleEndian<quint32>(_received.constData());
        // Ended before the socket closes: closing reports the disconnection at once.
        if (size == 0) {
            end();
            _socket->disconnectFromServer();
            return;
        }
        if (size > MaxMessageSize) {
            qWarning() << "a command message of" << size << "bytes is longer than" << MaxMessageSize
                       << ": the connection is closed";
            end();
            _socket->abort();
            return;
        }
        if (quint32(_received.size() - kLengthSize) < size)
            return;
        const QByteArray message = _received.mid(kLengthSize, int(size));
        _received.remove(0, kLengthSize + int(size));
        serve(message);
    }
}

void ContextMenuResponse::clientGone()
{
    // Bytes that came with the close are still served, then the client is done.
    readMessages();
    end();
}

void ContextMenuResponse::end()
{
    if (_ended)
        return;
    _ended = true;
    _received.clear();
    emit finished();
}

void ContextMenuResponse::serve(const QByteArray &message)
{
    const quint8 command = quint8(message.at(0));
    const QString text = pathsText(message);
    qInfo().noquote() << QStringLiteral("Receive request at path: ") + text;

    std::unique_ptr<UserDatabase> database;
    if (command <= ShowFileVersion)
        database = openSnapshot();

    // The paths that stay, with the ids found for them; empty parts never stay.
    QStringList paths;
    QStringList ids;
    QStringList fileIds;
    QStringList folderIds;
    const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        switch (command) {
        case Share:
        case SendToCircle:
        case ShowFileVersion: {
            const QString rid = database ? database->getRidByItemPath(part) : QString();
            if (rid.isEmpty())
                continue;
            ids << rid;
            break;
        }
        case CreateOutChain: {
            // An item the snapshot does not know still gets its link made by path.
            std::unique_ptr<FSNode> node;
            if (database && database->getMetadataByItemPath(part, node) && node) {
                if (node->rid.isEmpty())
                    continue;
                (node->is_dir ? folderIds : fileIds) << node->rid;
            }
            break;
        }
        default:
            break;
        }
        paths << part;
    }
    if (paths.isEmpty())
        return;

    switch (command) {
    case Share:
        emit shareFile(ids, paths);
        break;
    case SendToCircle:
        emit sendFile(ids, paths);
        break;
    case CreateOutChain:
        emit createOutChain(fileIds, folderIds, paths);
        break;
    case ShowFileVersion:
        if (!ids.isEmpty())
            emit showFileVersion(ids.first());
        break;
    default:
        break;
    }
}
