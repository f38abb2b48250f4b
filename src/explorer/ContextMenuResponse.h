#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CommandSyncFolder;
class QLocalSocket;

// Serves one connected file-manager extension on the command socket: reads its messages,
// turns the item paths of each into server ids through the sync snapshot and raises the
// command's signal. Nothing is ever written back.
//
// A message on the socket is a 4-byte little-endian length N followed by N bytes: the
// command byte, a spare byte, then the item paths ("\docs\a.txt") as UTF-16LE joined by "|"
// and ended by a zero unit. N = 0 ends the connection; N above MaxMessageSize closes it.
//
// A message is served only when each of its paths lies inside the sync folder it was given
// once joined to it and once its links are followed: one path that leaves it ("..", an
// absolute path, a link pointing out) refuses the whole message with a log line. Paths inside
// that the sync has not recorded are served without ids, as before.
//
// An object on its service's thread per client (not a thread of its own); it takes the
// socket over and emits finished() once when the connection is gone, after which the service
// deletes it.
class ContextMenuResponse : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 MaxMessageSize = 135202;

    enum Command : quint8 { Share = 0, SendToCircle = 1, CreateOutChain = 2, ShowFileVersion = 3 };

    // syncFolder: the folder the paths are resolved against, read anew for each message.
    ContextMenuResponse(QLocalSocket *socket, std::shared_ptr<const CommandSyncFolder> syncFolder,
                        QObject *parent = nullptr);
    ~ContextMenuResponse() override;

signals:
    void shareFile(const QStringList &ids, const QStringList &paths);
    void sendFile(const QStringList &ids, const QStringList &paths);
    void createOutChain(const QStringList &fileIds, const QStringList &folderIds, const QStringList &paths);
    void showFileVersion(const QString &id);
    void finished();

private slots:
    void readMessages();
    void clientGone();
    void end();

private:
    void serve(const QByteArray &message);

    QLocalSocket *_socket;
    const std::shared_ptr<const CommandSyncFolder> _syncFolder;
    QByteArray _received;
    bool _ended = false;
};
