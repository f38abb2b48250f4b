#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>

class TransferConnection;

// The answer to a request sent through a TransferConnection, seen as a QNetworkReply: the
// same signals (progress, readyRead, finished), status attributes, headers and error codes
// as Qt's own reply for the same exchange, so the request loader and the response handlers
// read it like any other reply. The body arrives whole when the exchange ends.
class TransferReply : public QNetworkReply
{
    Q_OBJECT
public:
    // What the worker saw: the last response's status line and headers, the body, and a
    // transport failure (NoError when the exchange itself worked).
    struct Answer
    {
        int status = 0;
        QByteArray reason;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        NetworkError transportError = NoError;
        QString transportText;
    };

    TransferReply(const QNetworkRequest &request, const QByteArray &verb, TransferConnection *connection);
    ~TransferReply() override;

    // The reply to a request of a protocol other than HTTP, never sent: it ends from the
    // event loop (not inside the caller's call) as Qt's own reply does for a protocol it does
    // not speak, with ProtocolUnknownError.
    static TransferReply *refusedProtocol(const QNetworkRequest &request, const QByteArray &verb, QObject *parent);

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    // The body not read yet, handed over without a copy.
    QByteArray takeBody();

    // The room to take ahead for a reply body of the declared length (the server's word: it
    // may be huge, negative, or on a reply without a body): never more than a reply under
    // the bound (0: none) may hold, nor than 64 MiB.
    static int roomForBody(qint64 declared, qint64 maxReplyBytes);

    // Called by the connection, on the reply's thread.
    void reportProgress(qint64 sent, qint64 toSend, qint64 received, qint64 toReceive);
    void complete(const Answer &answer);

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    // Qt's error code for an HTTP status that is not a success (NoError for the others).
    static NetworkError errorOfStatus(int status);

    QPointer<TransferConnection> _connection;
    QByteArray _body;
    qint64 _read = 0;
    qint64 _sent = -1;
    qint64 _received = -1;
};
