#include "HTTPRequest.h"

#include "HTTPMethods.h"
#include "HTTPRequestQueue.h"
#include "ServerUrl.h"

#include <QCryptographicHash>

HTTPRequest::HTTPRequest(const QString &pathOrUrl, QObject *delegate)
    : _url(pathOrUrl.contains(QLatin1String("http://")) ? pathOrUrl : gAppServerUrl(pathOrUrl))
    , _method(gHTTPMethodGet)
{
    if (delegate)
        _delegates.append(delegate);
}

void HTTPRequest::setBody(const QByteArray &body)
{
    if (!_body)
        _body = new QBuffer(this);
    _body->close();
    _body->setData(body);
    _body->open(QIODevice::ReadOnly);
}

QString HTTPRequest::hashOfUrl(const QString &url)
{
    // UTF-8 rather than Latin-1: two URLs that differ only in non-Latin characters must not
    // share a cache file or join each other's call.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString HTTPRequest::urlHash()
{
    if (_urlHash.isEmpty())
        _urlHash = hashOfUrl(_url);
    return _urlHash;
}

QString HTTPRequest::blockKey()
{
    if (_blockKey.isEmpty()) {
        const int blockNum = _url.indexOf(QLatin1String("&block_num="));
        _blockKey = blockNum < 0 ? urlHash() : hashOfUrl(_url.left(blockNum));
    }
    return _blockKey;
}

bool HTTPRequest::hasDelegate(const QObject *delegate) const
{
    for (const QPointer<QObject> &entry : _delegates) {
        if (entry && entry.data() == delegate)
            return true;
    }
    return false;
}

void HTTPRequest::forEachLiveDelegate(const std::function<void(HTTPRequestDelegate *)> &emitOn) const
{
    const QList<QPointer<QObject>> delegates = _delegates;
    for (const QPointer<QObject> &entry : delegates) {
        if (auto *delegate = qobject_cast<HTTPRequestDelegate *>(entry.data()))
            emitOn(delegate);
    }
}

bool HTTPRequest::start()
{
    HTTPRequestQueue *queue = HTTPRequestQueue::sharedInstance();
    if (!queue) {
        // Refused (logged by the queue): the request is released as if the queue had taken it.
        const HTTPRequestSP request = sharedFromThis();
        if (!request)
            delete this;
        return false;
    }
    return queue->enqueue(this);
}

void HTTPRequest::cancel(bool silent)
{
    // Without a queue nothing is loading that could be cancelled.
    if (HTTPRequestQueue *queue = HTTPRequestQueue::existingInstance())
        queue->cancel(this, silent);
}
