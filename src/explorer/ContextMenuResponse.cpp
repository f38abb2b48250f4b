#include "ContextMenuResponse.h"

#include "CommandSyncFolder.h"
#include "FSNode.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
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

// The sync folder's database, opened for this request alone: the service outlives logins,
// so the folder is taken anew each time. Null while nobody is signed in or the file is not
// there (opening a missing file would make it, and its folder, anew).
std::unique_ptr<UserDatabase> openSnapshot(const QString &syncDir)
{
    const QString path = syncDir.isEmpty() ? QString() : gAppUserDatabasePathOf(syncDir);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qInfo() << "no signed-in sync folder with a database: the paths of the request have no ids";
        return nullptr;
    }
    return std::make_unique<UserDatabase>(path);
}

// Where a local path really leads: the canonical path of its nearest part that is there,
// links followed (the names below that part are plain names, which cannot leave it). Empty
// when that part is a link leading nowhere: where it points cannot be told.
QString realPlaceOf(const QString &localPath)
{
    QFileInfo info(localPath);
    while (!info.exists()) {
        if (info.isSymLink())
            return QString();
        info = QFileInfo(info.path());
    }
    return info.canonicalFilePath();
}

// Whether an extension's item path names a place inside the sync folder, however it is
// spelled: "..", absolute paths and links pointing out all leave it.
bool liesInside(const QString &syncDir, const QString &itemPath)
{
    const QString localPath = gAppLocalPathFromItem(syncDir, itemPath);
    if (localPath.isEmpty())
        return false;
    const QString realPlace = realPlaceOf(localPath);
    return !realPlace.isEmpty() && gAppIsInsideFolderOnDisk(syncDir, realPlace);
}

// The first of the paths that is not inside the sync folder; null when all are.
QString firstPathOutside(const QString &syncDir, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!liesInside(syncDir, path))
            return path;
    }
    return QString();
}

} // namespace

ContextMenuResponse::ContextMenuResponse(QLocalSocket *socket, std::shared_ptr<const CommandSyncFolder> syncFolder,
                                         QObject *parent)
    : QObject(parent)
    , _socket(socket)
    , _syncFolder(std::move(syncFolder))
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

    const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    const QString syncDir = _syncFolder ? _syncFolder->get() : QString();
    if (syncDir.isEmpty()) {
        qInfo() << "no sync folder is handed over: command" << int(command) << "of the file manager is refused";
        return;
    }
    // A message naming a place outside the folder comes from no honest selection: nothing
    // of it is served, whatever the command.
    const QString outside = firstPathOutside(syncDir, parts);
    if (!outside.isNull()) {
        qWarning().noquote() << QStringLiteral("command %1 of the file manager names a path outside the sync folder, "
                                               "the message is refused: %2")
                                    .arg(int(command))
                                    .arg(outside);
        return;
    }

    std::unique_ptr<UserDatabase> database;
    if (command <= ShowFileVersion)
        database = openSnapshot(syncDir);

    // The paths that stay, with the ids found for them.
    QStringList paths;
    QStringList ids;
    QStringList fileIds;
    QStringList folderIds;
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
