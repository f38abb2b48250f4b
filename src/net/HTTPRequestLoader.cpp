#include "HTTPRequestLoader.h"

#include "FormatHelpers.h"
#include "HTTPMethods.h"
#include "HTTPRequestQueue.h"
#include "HTTPResponseHandler.h"
#include "TransferReply.h"

#include <QDebug>
#include <QNetworkAccessManager>

#include <limits>

namespace {

const QString kConnectionFailedMessage = QStringLiteral("连接服务器失败，请检查网络设置！");
// The failures the network library words in English, with the URL: the user reads the cause.
const QString kServerErrorMessage = QStringLiteral("服务器出错（HTTP %1），请稍后再试！");
const QString kRefusedMessage = QStringLiteral("服务器拒绝了请求（HTTP %1）");
const QString kNetworkFailedMessage = QStringLiteral("网络连接失败（错误 %1），请检查网络设置！");
const QString kReplyTooLargeMessage = QStringLiteral("服务器返回的数据超过 %1，已停止接收！");
// The most read in one step.
const qint64 kMostReadAtOnce = 16 * 1024 * 1024;
// The parts a body read in parts is handed over in.
const int kPartBytes = 256 * 1024;
// What one QByteArray can hold: a longer body (of a call without a bound) is refused.
const qint64 kMostBodyBytes = std::numeric_limits<int>::max() - 64;
// What a block reply may bring beyond the range it asked for before it is refused: a sound
// server sends the range exactly, and the handler refuses any other length anyway.
const qint64 kBlockReplyMargin = 64 * 1024;

// Connection, proxy and protocol failures: the user is told to check the network.
bool isConnectionFailure(int code)
{
    return (code >= 1 && code <= 7) || code == 99 || (code >= 101 && code <= 203) || code == 299 || code == 301
        || code == 302 || code == 399;
}

// The failures of the proxy between the client and the server (Qt's 101-199).
bool isProxyFailure(int code)
{
    return code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::UnknownProxyError;
}

// Progress counters keep the low 32 bits: a request carries at most one block.
int low32(qint64 value)
{
    return static_cast<int>(static_cast<quint32>(value));
}

} // namespace

HTTPRequestLoader::HTTPRequestLoader(const HTTPRequestSP &first, HTTPRequestQueue *queue)
    : _url(first->url())
    , _queue(queue)
    , _urlHash(first->urlHash())
    , _blockKey(first->blockKey())
    , _joinKey(joinKeyOf(first))
    , _cachePolicy(first->cachePolicy())
    , _cacheMaxAge(first->cacheMaxAge())
    , _transfer(first->isTransfer())
    , _ownConnection(first->usesOwnConnection())
{
    _maxReplyBytes = boundOf(first, queue->maxReplyBytes());
    addRequest(first);
}

HTTPRequestLoader::~HTTPRequestLoader()
{
    abandonReply();
}

qint64 HTTPRequestLoader::boundOf(const HTTPRequestSP &request, qint64 maxReplyBytes)
{
    // No reply may make the client buffer without end. A block download holds one block,
    // whatever the bound of other replies says, and no more than the range it asked for: a
    // server that keeps sending would otherwise fill the memory of the transfer's worker.
    // Joined requests share the verb, URL and headers, and so the range.
    if (request->isTransfer() && request->method() == gHTTPMethodGet) {
        if (const qint64 range = request->rangeLength())
            return range + kBlockReplyMargin;
    }
    return maxReplyBytes;
}

QString HTTPRequestLoader::joinKeyOf(const HTTPRequestSP &request)
{
    // Two GETs of one URL asking for different parts ("Range") or forms of it are different
    // calls. Header names are compared as HTTP does, without regard to case.
    QString key = request->method() + QLatin1Char(' ') + request->urlHash();
    const QMap<QString, QString> headers = request->headers();
    QStringList lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        lines.append(it.key().toLower() + QLatin1Char(':') + it.value());
    lines.sort();
    for (const QString &line : qAsConst(lines))
        key += QLatin1Char('\n') + line;
    return key;
}

bool HTTPRequestLoader::contains(const HTTPRequest *request) const
{
    for (const HTTPRequestSP &held : _requests) {
        if (held.data() == request)
            return true;
    }
    return false;
}

void HTTPRequestLoader::addRequest(const HTTPRequestSP &request)
{
    if (!contains(request.data()))
        _requests.append(request);
}

void HTTPRequestLoader::start(const QUrl &url)
{
    if (_cancelling || _reply)
        return;
    const HTTPRequestLoaderSP self = sharedFromThis();
    if (_requests.isEmpty()) {
        _queue->loaderDidCancel(self, false);
        return;
    }
    const HTTPRequestSP first = _requests.first();
    const QNetworkRequest networkRequest = _queue->buildNetworkRequest(first, url);

    _buffer.reset(new QBuffer);
    _buffer->open(QIODevice::WriteOnly);
    _bodyInParts = false;
    _bodyBytes = 0;

    if (!speaksHttp(url)) {
        // Both transports speak more than HTTP: libcurl gopher, dict, smtp, telnet, ...; Qt's
        // network manager ftp and file. With one of those a URL from the server's reply would
        // send bytes of the server's choosing to any host and port, or read a local file.
        qWarning().noquote() << "refused: the URL" << _url.left(200) << "is not an HTTP one";
        _reply = TransferReply::refusedProtocol(networkRequest, first->method().toLatin1(), this);
        connectReply();
        return;
    }
    if (_ownConnection) {
        // File blocks and the transfer engine's questions go through a connection of the
        // queue's (see TransferConnection); the reply it gives reads like Qt's.
        _reply = _queue->sendTransfer(networkRequest, first->method().toLatin1(),
                                      first->body() ? first->body()->data() : QByteArray(), _maxReplyBytes);
        connectReply();
        return;
    }

    // The upload reads its own copy, owned by the reply, so the first request may be
    // cancelled and released while joined ones still wait for the answer.
    QBuffer *upload = nullptr;
    if (first->body()) {
        upload = new QBuffer;
        upload->setData(first->body()->data());
        upload->open(QIODevice::ReadOnly);
    }
    _reply = _queue->networkAccessManager()->sendCustomRequest(networkRequest, first->method().toLatin1(), upload);
    if (upload)
        upload->setParent(_reply);
    connectReply();
}

bool HTTPRequestLoader::speaksHttp(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void HTTPRequestLoader::connectReply()
{
    connect(_reply, &QNetworkReply::metaDataChanged, this, &HTTPRequestLoader::metaDataChanged);
    connect(_reply, &QNetworkReply::readyRead, this, &HTTPRequestLoader::readyRead);
    connect(_reply, &QNetworkReply::downloadProgress, this, &HTTPRequestLoader::downloadProgress);
    connect(_reply, &QNetworkReply::uploadProgress, this, &HTTPRequestLoader::uploadProgress);
    connect(_reply, &QNetworkReply::finished, this, &HTTPRequestLoader::finished);
}

void HTTPRequestLoader::metaDataChanged()
{
    // A declared length over the bound is refused before any of the body is read; a body that
    // its handler reads in parts is never held whole, so its length is no reason to refuse it.
    bool known = false;
    const qint64 declared = _reply ? _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known) : 0;
    if (known && _maxReplyBytes > 0 && declared > _maxReplyBytes && !handlerTakesBodyInParts()) {
        refuseOversizedReply(declared);
        return;
    }
    // A body read in parts is held back in the network until the handler has taken what came
    // before: Qt's network thread would otherwise read all of it ahead of the handler (a
    // sync's reply lists every file of the sync folder). Set once the request is under way:
    // set earlier, Qt's network thread would not hear of it.
    if (_reply && !_ownConnection && handlerTakesBodyInParts())
        _reply->setReadBufferSize(kPartBytes);
}

void HTTPRequestLoader::readyRead()
{
    if (!_reply || !_buffer)
        return;
    if (!_bodyInParts && _buffer->size() == 0 && handlerTakesBodyInParts()) {
        _bodyInParts = true;
        _requests.first()->responseHandler->bodyBegins();
    }
    // A body without a declared length, or longer than declared, is bounded as it arrives;
    // one read in parts by what its handler keeps of it (handAvailableToHandler).
    const qint64 size = _buffer->size() + _reply->bytesAvailable();
    if (!_bodyInParts && _maxReplyBytes > 0 && size > _maxReplyBytes) {
        refuseOversizedReply(size);
        return;
    }
    auto *whole = qobject_cast<TransferReply *>(_reply.data());
    if (whole && !_bodyInParts && _buffer->size() == 0) {
        // A block arrives whole: its bytes are taken over, not copied.
        _buffer->close();
        _buffer->setData(whole->takeBody());
        _buffer->open(QIODevice::WriteOnly | QIODevice::Append);
        return;
    }
    // Nothing more (the reply's end after a whole block): writing even no bytes would detach
    // the buffer from the block it took over, a copy of the whole block; and reading nothing
    // still makes room for a chunk first.
    if (_reply->bytesAvailable() <= 0)
        return;
    if (_bodyInParts)
        handAvailableToHandler();
    else
        readAvailableIntoBody();
}

bool HTTPRequestLoader::handlerTakesBodyInParts() const
{
    if (_requests.size() != 1 || !_requests.first()->responseHandler
        || !_requests.first()->responseHandler->readsBodyInParts())
        return false;
    // An error reply is read whole by its handler, as every one is.
    bool known = false;
    const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&known);
    return known && status >= 200 && status <= 299;
}

void HTTPRequestLoader::handAvailableToHandler()
{
    const HTTPResponseHandlerSP handler = _requests.first()->responseHandler;
    for (qint64 available = _reply->bytesAvailable(); available > 0; available = _reply->bytesAvailable()) {
        if (_part.size() < kPartBytes)
            _part.resize(kPartBytes);
        const qint64 read = _reply->read(_part.data(), qMin<qint64>(available, kPartBytes));
        if (read <= 0)
            return;
        _bodyBytes += read;
        if (_bodyBytes > kMostBodyBytes) {
            refuseOversizedReply(_bodyBytes);
            return;
        }
        handler->bodyPartArrived(_part.constData(), int(read));
        // The bound is on what is held of the body, not on its length: a sync's change set
        // is read an entry at a time into records, and only the text not made into one is
        // kept. A handler that does not say keeps all of it.
        const qint64 held = handler->bodyBytesHeld();
        const qint64 kept = held >= 0 ? held : _bodyBytes;
        if (_maxReplyBytes > 0 && kept > _maxReplyBytes) {
            refuseOversizedReply(kept);
            return;
        }
    }
}

// Read straight into the body, in room made for its declared length: a large reply (a sync's
// change set lists every file) is then held once, not also in a copy on its way in, nor in
// room grown to twice its size.
void HTTPRequestLoader::readAvailableIntoBody()
{
    QByteArray &body = _buffer->buffer();
    if (body.isEmpty()) {
        bool known = false;
        const qint64 declared = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (const int room = known ? TransferReply::roomForBody(declared, _maxReplyBytes) : 0)
            body.reserve(room);
    }
    for (qint64 available = _reply->bytesAvailable(); available > 0; available = _reply->bytesAvailable()) {
        const int before = body.size();
        const int chunk = int(qMin(available, kMostReadAtOnce));
        if (qint64(before) + chunk > kMostBodyBytes) {
            refuseOversizedReply(qint64(before) + available);
            return;
        }
        body.resize(before + chunk);
        const qint64 read = _reply->read(body.data() + before, chunk);
        body.resize(before + int(qMax<qint64>(read, 0)));
        if (read <= 0)
            return;
    }
}

void HTTPRequestLoader::refuseOversizedReply(qint64 size)
{
    const HTTPRequestLoaderSP self = sharedFromThis();
    const qint64 bound = _maxReplyBytes > 0 ? _maxReplyBytes : kMostBodyBytes;
    qWarning().nospace() << "the reply to " << _url << " is refused: " << size << " bytes or more, above the bound of "
                         << bound;
    abandonReply();
    _buffer.reset();
    _queue->loaderDidFail(self, HTTPErrorSP::create(HTTPErrorReplyTooLarge,
                                                    kReplyTooLargeMessage.arg(gAppFormatFileSize(bound))));
}

void HTTPRequestLoader::downloadProgress(qint64 received, qint64 total)
{
    const QList<HTTPRequestSP> requests = _requests;
    for (const HTTPRequestSP &request : requests) {
        request->_bytesReceived = low32(received);
        request->_bytesToReceive = low32(total);
        request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidDownloadData(request); });
    }
}

void HTTPRequestLoader::uploadProgress(qint64 sent, qint64 total)
{
    const QList<HTTPRequestSP> requests = _requests;
    for (const HTTPRequestSP &request : requests) {
        request->_bytesSent = low32(sent);
        request->_bytesToSend = low32(total);
        request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidUploadData(request); });
    }
}

HTTPErrorSP HTTPRequestLoader::transportError(QNetworkReply *reply)
{
    const int code = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug().noquote() << "the request failed:" << reply->errorString();
    return HTTPErrorSP::create(code, failureText(code, status));
}

QString HTTPRequestLoader::failureText(int networkError, int httpStatus)
{
    // A status the server answered is the server's word, whatever group Qt files its code in
    // (400 among the protocol failures, 403 and 404 beside the proxy's and the connection's).
    // A proxy's own refusal is not the server's: the user checks the proxy settings.
    if (httpStatus >= 300 && !isProxyFailure(networkError))
        return (httpStatus >= 500 ? kServerErrorMessage : kRefusedMessage).arg(httpStatus);
    if (isConnectionFailure(networkError))
        return kConnectionFailedMessage;
    const QString status = httpStatus > 0 ? QString::number(httpStatus) : QStringLiteral("-");
    // Qt's groups of codes: 201-299 the content refused, 401-499 the server's own errors.
    if (networkError >= QNetworkReply::InternalServerError && networkError <= QNetworkReply::UnknownServerError)
        return kServerErrorMessage.arg(status);
    if (networkError >= QNetworkReply::ContentAccessDenied && networkError <= QNetworkReply::UnknownContentError)
        return kRefusedMessage.arg(status);
    if (networkError == QNetworkReply::NoError && httpStatus >= 500)
        return kServerErrorMessage.arg(status);
    if (networkError == QNetworkReply::NoError && httpStatus >= 300)
        return kRefusedMessage.arg(status);
    return kNetworkFailedMessage.arg(networkError);
}

void HTTPRequestLoader::finished()
{
    // The queue drops its reference while dispatching; this one keeps the loader alive.
    const HTTPRequestLoaderSP self = sharedFromThis();
    QNetworkReply *reply = _reply;
    if (!reply)
        return;
    readyRead();
    if (!_reply)
        return; // refused as too large: the call has already failed
    _buffer->close();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().nospace() << "QNetworkReply Error Code: " << int(reply->error());
        _queue->loaderDidFail(self, transportError(reply));
    } else {
        _queue->loaderDidFinish(self, reply, _buffer->data());
    }
    abandonReply();
}

void HTTPRequestLoader::abandonReply()
{
    if (!_reply)
        return;
    QNetworkReply *reply = _reply;
    _reply = nullptr;
    // Disconnected first: an abort emits finished, which must not be processed.
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

HTTPErrorSP HTTPRequestLoader::processReply(QNetworkReply *reply, const QVariant &data)
{
    const QVariant statusAttribute = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    bool statusValid = false;
    const int status = statusAttribute.toInt(&statusValid);
    const bool success = !reply || !statusAttribute.isValid() || !statusValid || (status >= 200 && status <= 299)
        || status == 304;

    const QList<HTTPRequestSP> requests = _requests;
    for (const HTTPRequestSP &request : requests) {
        const HTTPResponseHandlerSP handler = request->responseHandler;
        if (success) {
            if (handler) {
                if (HTTPErrorSP error = handler->processResponse(request, reply, data))
                    return error;
            }
            continue;
        }
        if (handler) {
            if (HTTPErrorSP error = handler->processErrorResponse(request, reply, data))
                return error;
        }
        qDebug().noquote() << "the request failed:" << reply->errorString();
        return HTTPErrorSP::create(status, failureText(reply->error(), status));
    }
    return HTTPErrorSP();
}

void HTTPRequestLoader::notifyFinished(const QDateTime &finishTime)
{
    const QList<HTTPRequestSP> requests = _requests;
    for (const HTTPRequestSP &request : requests) {
        request->_finishTime = finishTime;
        request->_loading = false;
        request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidFinishLoad(request); });
    }
}

void HTTPRequestLoader::notifyFailed(const HTTPErrorSP &error)
{
    const QList<HTTPRequestSP> requests = _requests;
    for (const HTTPRequestSP &request : requests) {
        request->_loading = false;
        request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidFailLoad(request, error); });
    }
}

void HTTPRequestLoader::releaseRequestsSilently()
{
    for (const HTTPRequestSP &request : qAsConst(_requests))
        request->_loading = false;
}

bool HTTPRequestLoader::cancelRequest(const HTTPRequestWP &weakRequest, bool silent)
{
    const HTTPRequestLoaderSP self = sharedFromThis();
    _cancelling = true;
    const HTTPRequestSP request = weakRequest.toStrongRef();
    if (request && contains(request.data())) {
        _requests.removeAll(request);
        // A silently cancelled request is not loading either; it only hears nothing.
        request->_loading = false;
        if (!silent)
            request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidCancelLoad(request); });
    }
    if (!_requests.isEmpty()) {
        _cancelling = false;
        return true;
    }
    _queue->loaderDidCancel(self, _reply != nullptr);
    abandonReply();
    _buffer.reset();
    _cancelling = false;
    return false;
}
