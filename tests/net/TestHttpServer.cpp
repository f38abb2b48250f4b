/*
 * Answers HTTP requests over real sockets with replies set in advance. accept() ties each socket
 * to readFrom(), which gathers bytes until one request is complete, records it and looks up the
 * response by path. The response then goes to answer() at once, or waits in _held until
 * releaseOne() takes it out. The kPending and kAnswered properties on the socket carry a
 * connection's progress between these steps and let the disconnect handler recognise a client that
 * left too early.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace {
const char *const kPending = "pendingRequest";
const char *const kAnswered = "answered";
} // namespace

// The first match wins when a name is repeated. A missing header and an empty one look alike here;
// hasHeader() tells them apart.
QByteArray CapturedRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return QByteArray();
}

bool CapturedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> CapturedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &entry : headers)
        names.append(entry.first);
    return names;
}

CannedResponse CannedResponse::json(const QByteArray &body)
{
    CannedResponse response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json;charset=utf-8")));
    response.body = body;
    return response;
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
}

bool TestHttpServer::listen(quint16 port, const QHostAddress &address)
{
    if (!_server.listen(address, port))
        return false;
    // With port 0 the system picks a free port, so the real number is read back. close() leaves
    // _port as it is.
    _port = _server.serverPort();
    return true;
}

void TestHttpServer::close()
{
    _server.close();
}

QString TestHttpServer::host() const
{
    // "[::1]:port" for an IPv6 address.
    QUrl url;
    url.setHost(_server.serverAddress().toString());
    url.setPort(_port);
    return url.authority();
}

QString TestHttpServer::url(const QString &path) const
{
    // The two-argument arg() substitutes in one pass, so an escape such as "%20" in the path is
    // not taken for a placeholder.
    return QStringLiteral("http://%1%2").arg(host(), path);
}

int TestHttpServer::heldCount() const
{
    return _held.size();
}

void TestHttpServer::accept()
{
    // One newConnection signal can stand for several waiting sockets, hence the loop.
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket->property(kPending).toBool() && !socket->property(kAnswered).toBool())
                ++_aborted;
            socket->deleteLater();
        });
    }
}

void TestHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0 || socket->property(kPending).toBool())
        return;

    CapturedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qint64 contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append(qMakePair(name, value));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The body is still arriving: nothing is recorded yet, and the next readyRead parses the kept
    // buffer again from its start. With "Content-Length: 10" and 4 body bytes so far, 4 < 10
    // returns here.
    if (buffer.size() - (headerEnd + 4) < contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, int(contentLength));
    socket->setProperty(kPending, true);
    _requests.append(request);

    const QByteArray path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                                 : request.target.indexOf('?'));
    // Taken by value, so a later setResponse() does not change a reply that is already held.
    const CannedResponse response = _responses.value(path, _default);
    if (response.hold)
        _held.append({socket, response});
    else
        answer(socket, response);
}

void TestHttpServer::answer(QTcpSocket *socket, const CannedResponse &response)
{
    if (!socket)
        return;
    // Set before the disconnect below, which may emit disconnected() right away; otherwise the
    // server's own close would be counted in _aborted.
    socket->setProperty(kAnswered, true);
    if (!response.closeWithoutReply) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Canned\r\n";
        for (const auto &header : response.headers)
            out += header.first + ": " + header.second + "\r\n";
        if (!response.withoutLength)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += response.body;
        socket->write(out);
    }
    // Bytes already written are still sent before the socket closes.
    socket->disconnectFromHost();
}

void TestHttpServer::releaseOne()
{
    if (_held.isEmpty())
        return;
    const Held held = _held.takeFirst();
    answer(held.socket, held.response);
}

void TestHttpServer::releaseAll()
{
    while (!_held.isEmpty())
        releaseOne();
}
