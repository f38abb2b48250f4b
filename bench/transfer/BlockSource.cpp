/*
 * Speaks just enough HTTP on loopback to serve a download made of zeros. Each connection gathers
 * its request head across reads in a property of its socket; once the blank line is in, the first
 * line decides between the JSON answer and a block. Successful answers share one sender, which
 * closes the connection after the body.
 */
#include "BlockSource.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
// Both the length of the zero buffer and the longest range accepted, so no block can run past the
// buffer.
const qint64 kLargestBlock = 2097152;

void send(QTcpSocket *socket, const QByteArray &headers, const QByteArray &body)
{
    socket->write("HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n");
    socket->write(body);
    // Closes only after the pending bytes are written, so the body is not cut off.
    socket->disconnectFromHost();
}
} // namespace

BlockSource::BlockSource(qint64 fileSize, QObject *parent)
    : QObject(parent)
    , _fileSize(fileSize)
    , _zeros(int(kLargestBlock), '\0')
{
    connect(&_server, &QTcpServer::newConnection, this, &BlockSource::accept);
}

bool BlockSource::listen()
{
    // No port is named, so the system picks a free one; host() is meaningful only after this
    // succeeds.
    return _server.listen(QHostAddress::LocalHost);
}

QString BlockSource::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_server.serverPort());
}

void BlockSource::accept()
{
    // One signal can stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void BlockSource::readFrom(QTcpSocket *socket)
{
    // The requests carry no body: the head is all there is to read.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    QByteArray range;
    for (const QByteArray &line : lines) {
        // Header names ignore case; trimmed() also drops the carriage return that splitting at
        // line feeds leaves.
        if (line.toLower().startsWith("range:"))
            range = line.mid(6).trimmed();
    }
    if (lines.first().contains("get_download_info"))
        answerQuestion(socket);
    else
        answerBlock(socket, range);
}

void BlockSource::answerQuestion(QTcpSocket *socket)
{
    const QByteArray url = "http://" + host().toLatin1() + "/blocks?version=1";
    send(socket, "Content-Type: application/json\r\n", "{\"result\":200,\"download_url\":\"" + url + "\"}");
}

void BlockSource::answerBlock(QTcpSocket *socket, const QByteArray &range)
{
    // "bytes=FROM-TO"
    const QList<QByteArray> bounds = range.mid(6).split('-');
    const qint64 from = bounds.value(0).toLongLong();
    const qint64 to = bounds.value(1).toLongLong();
    // Both ends are inclusive: in a file of 4194304 bytes, "bytes=2097152-4194303" is 2097152
    // bytes, just within both limits.
    if (!range.startsWith("bytes=") || bounds.size() != 2 || from < 0 || to < from || to >= _fileSize
        || to - from + 1 > kLargestBlock) {
        socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    ++_blocksServed;
    // The body borrows _zeros without copying it, so that buffer must not change while blocks are
    // being sent.
    send(socket,
         "Content-Type: application/octet-stream\r\nContent-Ranges: bytes " + QByteArray::number(from) + '-'
             + QByteArray::number(to) + '/' + QByteArray::number(_fileSize) + "\r\n",
         QByteArray::fromRawData(_zeros.constData(), int(to - from + 1)));
}
