/*
 * Turns the outcome of one exchange into the signals, attributes and error codes of a
 * QNetworkReply. While the exchange runs, reportProgress() passes on the byte counts; complete()
 * then publishes headers, body and result in that order, unless abort() has ended the reply as
 * cancelled. Slots run inside those emits and may abort, so isRunning() is asked again after them:
 * whichever end comes first wins. _body and _read together hold the unread part, which readData()
 * or takeBody() uses up.
 */
#include "TransferReply.h"

#include "TransferConnection.h"

#include <QMetaObject>
#include <QNetworkRequest>

#include <cstring>

TransferReply::TransferReply(const QNetworkRequest &request, const QByteArray &verb, TransferConnection *connection)
    : _connection(connection)
{
    setRequest(request);
    setUrl(request.url());
    // A verb other than GET and POST, "PUT" for instance, becomes a custom operation, and its name
    // is kept in the attribute set below.
    setOperation(verb == "GET" ? QNetworkAccessManager::GetOperation
                               : verb == "POST" ? QNetworkAccessManager::PostOperation
                                                : QNetworkAccessManager::CustomOperation);
    if (operation() == QNetworkAccessManager::CustomOperation)
        setAttribute(QNetworkRequest::CustomVerbAttribute, verb);
    // QIODevice refuses reads on a device that is not open.
    open(QIODevice::ReadOnly);
}

TransferReply *TransferReply::refusedProtocol(const QNetworkRequest &request, const QByteArray &verb, QObject *parent)
{
    // Without a connection, abort() and the destructor have nothing to stop and skip that step.
    auto *reply = new TransferReply(request, verb, nullptr);
    reply->setParent(parent);
    // The reply is also the context object: if it is deleted before the event loop gets here, the
    // call is dropped with it.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            Answer refused;
            refused.transportError = ProtocolUnknownError;
            refused.transportText = QStringLiteral("Protocol \"%1\" is unknown").arg(reply->url().scheme());
            reply->complete(refused);
        },
        Qt::QueuedConnection);
    return reply;
}

TransferReply::~TransferReply()
{
    // Deleted while running: the request stops, with no signal from a reply being destroyed.
    if (isRunning() && _connection)
        _connection->abort();
}

void TransferReply::abort()
{
    if (!isRunning())
        return;
    if (_connection)
        _connection->abort();
    // Cleared before the signals, so nothing done in a slot reaches the connection through this
    // reply again.
    _connection = nullptr;
    // As Qt's own reply: an aborted reply ends as cancelled, with its signals.
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    // Set before the signals: a slot that calls abort() again, or deletes the reply, finds it no
    // longer running.
    setFinished(true);
    emit errorOccurred(OperationCanceledError);
    emit finished();
}

qint64 TransferReply::bytesAvailable() const
{
    // The base class counts what it has already pulled into its own buffer; readData() has moved
    // _read past those bytes, so none is counted twice.
    return QNetworkReply::bytesAvailable() + (_body.size() - _read);
}

qint64 TransferReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, qint64(_body.size()) - _read);
    // Nothing left means the end (-1) only once the reply has finished; before that, 0 says that
    // more may come.
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, _body.constData() + _read, size_t(count));
    _read += count;
    // Read to the end: the memory is released now instead of when the reply is deleted.
    if (_read == _body.size()) {
        _body.clear();
        _read = 0;
    }
    return count;
}

QByteArray TransferReply::takeBody()
{
    // Untouched, the array is shared and not copied; after a partial read the rest has to be
    // copied out.
    QByteArray body = _read == 0 ? _body : _body.mid(int(_read));
    _body.clear();
    _read = 0;
    return body;
}

void TransferReply::reportProgress(qint64 sent, qint64 toSend, qint64 received, qint64 toReceive)
{
    if (!isRunning())
        return;
    // _sent starts at -1, so a first report of 0 bytes is still emitted; repeats of the same count
    // are not.
    if (toSend > 0 && sent != _sent) {
        _sent = sent;
        emit uploadProgress(sent, toSend);
    }
    if (received > 0 && received != _received) {
        _received = received;
        emit downloadProgress(received, toReceive > 0 ? toReceive : -1);
    }
}

int TransferReply::roomForBody(qint64 declared, qint64 maxReplyBytes)
{
    const qint64 kMostReservedBytes = 64 * 1024 * 1024;
    // One byte above the bound leaves room to see that it was passed: with a bound of 1000 and
    // 5000 declared, 1001 are reserved. A declared -1 reserves nothing.
    const qint64 most = maxReplyBytes > 0 ? qMin(maxReplyBytes + 1, kMostReservedBytes) : kMostReservedBytes;
    return declared > 0 ? int(qMin(declared, most)) : 0;
}

QNetworkReply::NetworkError TransferReply::errorOfStatus(int status)
{
    // The codes Qt's HTTP reply gives for the same statuses.
    switch (status) {
    case 400:
    case 418:
        return ProtocolInvalidOperationError;
    case 401:
        return AuthenticationRequiredError;
    case 403:
        return ContentAccessDenied;
    case 404:
        return ContentNotFoundError;
    case 405:
        return ContentOperationNotPermittedError;
    case 407:
        return ProxyAuthenticationRequiredError;
    case 409:
        return ContentConflictError;
    case 410:
        return ContentGoneError;
    case 500:
        return InternalServerError;
    case 501:
        return OperationNotImplementedError;
    case 503:
        return ServiceUnavailableError;
    default:
        // The rest go by range: 502 is an unknown server error, 402 an unknown content error, and
        // 302 or 0 no error.
        if (status > 500)
            return UnknownServerError;
        if (status >= 400)
            return UnknownContentError;
        return NoError;
    }
}

void TransferReply::complete(const Answer &answer)
{
    if (!isRunning())
        return;
    // The exchange is over, so an abort() from a slot below ends only this reply and leaves the
    // connection alone.
    _connection = nullptr;
    // Status 0 means that no response came: there are no headers to announce, only the transport
    // failure further down.
    if (answer.status > 0) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, answer.reason);
        // A known header (length, type) is parsed into its typed form as it is set.
        for (const auto &header : answer.headers)
            setRawHeader(header.first, header.second);
        emit metaDataChanged();
        if (!isRunning())
            return; // refused on its headers (aborted by the receiver)
    }
    const qint64 size = answer.body.size();
    if (size > 0) {
        // Skipped when reportProgress() has already announced this very count.
        if (size != _received)
            emit downloadProgress(size, header(QNetworkRequest::ContentLengthHeader).isValid() ? size : -1);
        _body = answer.body;
        _read = 0;
        emit readyRead();
        if (!isRunning())
            return;
    }
    NetworkError error = answer.transportError;
    QString text = answer.transportText;
    // A transport failure takes precedence over the status: a 404 whose transfer broke keeps the
    // transport error. An error status still delivers its body above.
    if (error == NoError && (error = errorOfStatus(answer.status)) != NoError) {
        text = QStringLiteral("Error transferring %1 - server replied: %2")
                   .arg(url().toString(), QString::fromLatin1(answer.reason));
    }
    if (error != NoError)
        setError(error, text);
    // Set before the last signals, so that their slots see a finished reply and readData() can
    // answer -1.
    setFinished(true);
    if (error != NoError)
        emit errorOccurred(error);
    emit finished();
}
