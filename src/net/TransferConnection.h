#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkRequest;
class TransferReply;

// One keep-alive HTTP connection with a worker thread of its own (libcurl), for file blocks.
// Qt's HTTP stack hands an upload to its network thread 16 KiB at a time and sets no
// TCP_NODELAY, so the last segment of each block waited for the peer's delayed ACK; a block
// sent here goes out in large writes with TCP_NODELAY, and a block received is kept whole on
// the worker until it is complete.
//
// Lives on the thread that made it (the request queue's); the worker only moves bytes. A
// request is described by the QNetworkRequest the queue builds for Qt (URL and every header),
// and answered through a TransferReply, a QNetworkReply to the caller. At most one request
// at a time; abort() stops it at once (the worker is woken, the socket closed).
class TransferConnection : public QObject
{
    Q_OBJECT
public:
    explicit TransferConnection(QObject *parent = nullptr);
    ~TransferConnection() override;

    // From send() until the worker has given up the request (also an aborted one).
    bool isBusy() const { return _busy; }

    // Sends the request; the reply is the caller's to delete. maxReplyBytes > 0 stops
    // receiving one byte past the bound (the caller refuses the reply then); without one, one
    // byte past what a byte array holds. Only HTTP is spoken, redirects included: a URL of
    // another protocol fails with ProtocolUnknownError and sends nothing.
    TransferReply *send(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body,
                        qint64 maxReplyBytes);
    // Ends the request under way; its reply hears nothing more from here.
    void abort();

signals:
    // The connection can take the next request.
    void becameIdle(TransferConnection *connection);

private:
    class Worker;
    struct Outcome;

    // Called from the worker: each hands its facts to this object's thread.
    void postProgress(quint64 job, qint64 sent, qint64 toSend, qint64 received, qint64 toReceive);
    void postEnded(quint64 job, const std::shared_ptr<Outcome> &outcome);
    void progressed(quint64 job, qint64 sent, qint64 toSend, qint64 received, qint64 toReceive);
    void ended(quint64 job, const std::shared_ptr<Outcome> &outcome);

    std::unique_ptr<Worker> _worker;
    QPointer<TransferReply> _reply;
    quint64 _job = 0;
    bool _busy = false;
};
