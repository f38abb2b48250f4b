#include "HTTPRequest.h"

#include "HTTPMethods.h"
#include "HTTPRequestQueue.h"
#include "ServerUrl.h"

#include <QCryptographicHash>

#include <limits>

namespace {

// Whether the text begins with the scheme of a protocol other than HTTP ("gopher:", "file:").
bool namesAnotherProtocol(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 1 || !text.at(0).isLetter() || text.at(0).unicode() > 127)
        return false;
    for (int i = 1; i < colon; ++i) {
        const QChar c = text.at(i);
        const bool schemeCharacter = c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-')
            || c == QLatin1Char('.');
        if (c.unicode() > 127 || !schemeCharacter)
            return false;
    }
    const QString scheme = text.left(colon);
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        && scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}

// A text beginning with "http://" or "https://" is a URL. One that names another protocol
// (a hostile server's "download_url" or "post_url") is kept as it came, for the request loader
// to refuse as Qt's stack refuses a protocol it does not speak. Anything else is a path on
// the server.
QString urlOf(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("http://")) || pathOrUrl.startsWith(QLatin1String("https://")))
        return pathOrUrl;
    if (namesAnotherProtocol(pathOrUrl))
        return pathOrUrl;
    return gAppServerUrl(pathOrUrl);
}

} // namespace

HTTPRequest::HTTPRequest(const QString &pathOrUrl, QObject *delegate)
    : _url(urlOf(pathOrUrl))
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

qint64 HTTPRequest::rangeLength() const
{
    for (auto it = _headers.cbegin(); it != _headers.cend(); ++it) {
        if (it.key().compare(QLatin1String("Range"), Qt::CaseInsensitive) == 0)
            return lengthOfRange(it.value().toLatin1());
    }
    return 0;
}

qint64 HTTPRequest::lengthOfRange(const QByteArray &range)
{
    if (!range.startsWith("bytes="))
        return 0;
    const QList<QByteArray> ends = range.mid(6).split('-');
    if (ends.size() != 2)
        return 0;
    bool fromOk = false;
    bool toOk = false;
    const qint64 from = ends.at(0).trimmed().toLongLong(&fromOk);
    const qint64 to = ends.at(1).trimmed().toLongLong(&toOk);
    return fromOk && toOk && from >= 0 && to >= from && to < std::numeric_limits<qint64>::max() ? to - from + 1 : 0;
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
