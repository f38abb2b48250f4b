#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

typedef QList<QPair<QByteArray, QByteArray>> HeaderList;

// One request as it arrived on the wire, headers in their order.
struct CapturedRequest
{
    QByteArray method;
    QByteArray target;
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QList<QByteArray> headerNames() const;
};

// What the server answers on a path.
struct CannedResponse
{
    int status = 200;
    HeaderList headers;
    QByteArray body;
    bool hold = false;          // wait for release() before answering
    bool closeWithoutReply = false;
    bool withoutLength = false; // no "Content-Length": the body ends where the connection does

    static CannedResponse json(const QByteArray &body);
    CannedResponse &held()
    {
        hold = true;
        return *this;
    }
};

// A loopback HTTP/1.1 server whose replies are shaped by hand: canned per path, held until
// released, or a connection closed without answer. One request per connection.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit TestHttpServer(QObject *parent = nullptr);

    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    void close();
    quint16 port() const { return _port; }
    QString host() const;
    QString url(const QString &path) const;

    // Keyed by the path without query; the default answers everything else.
    void setResponse(const QByteArray &path, const CannedResponse &response) { _responses.insert(path, response); }
    void setDefaultResponse(const CannedResponse &response) { _default = response; }

    QList<CapturedRequest> requests() const { return _requests; }
    int requestCount() const { return _requests.size(); }
    int heldCount() const;
    // Answers the oldest held request (or all of them).
    void releaseOne();
    void releaseAll();
    // Connections the client closed before it got its answer.
    int abortedCount() const { return _aborted; }

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const CannedResponse &response);

    struct Held
    {
        QPointer<QTcpSocket> socket;
        CannedResponse response;
    };

    QTcpServer _server;
    quint16 _port = 0;
    QMap<QByteArray, CannedResponse> _responses;
    CannedResponse _default = CannedResponse::json("{\"result\":200}");
    QList<CapturedRequest> _requests;
    QList<Held> _held;
    int _aborted = 0;
};
