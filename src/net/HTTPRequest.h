#pragma once

#include "HTTPRequestDelegate.h"
#include "HTTPUserInfo.h"

#include <QBuffer>
#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

class HTTPResponseHandler;
typedef QSharedPointer<HTTPResponseHandler> HTTPResponseHandlerSP;
typedef QSharedPointer<HTTPRequest> HTTPRequestSP;
typedef QWeakPointer<HTTPRequest> HTTPRequestWP;

// One call to the server. The owner configures it and calls start(); from then on the
// request queue owns it and the owner hears about it only through its delegate's signals.
class HTTPRequest : public QObject, public QEnableSharedFromThis<HTTPRequest>
{
    Q_OBJECT
public:
    // Cache-policy bits.
    enum CachePolicyBit {
        CacheAnswerAllowed = 1,
        CacheRevalidate = 2, // also allows a cache answer, unless together with CacheNoAnswer
        CacheStoreNot = 8,
        CacheNoAnswer = 16,
    };
    static const int DefaultCacheMaxAge = 604800; // 7 days

    // A text beginning with "http://" or "https://" is taken as the URL; a text naming another
    // protocol ("gopher:", "file:", a hostile server's "download_url") is kept as it is, and
    // refused when the request is sent; anything else is a path on the server.
    HTTPRequest(const QString &pathOrUrl, QObject *delegate);

    HTTPResponseHandlerSP responseHandler;
    HTTPUserInfoSP userInfo;

    void setMethod(const QString &method) { _method = method; }
    void setBody(const QByteArray &body);
    void setCachePolicy(int policy) { _cachePolicy = policy; }
    void setTransfer(const bool &transfer) { _transfer = transfer; }
    // Sent over one of the queue's transfer connections rather than through Qt's network
    // manager, as file blocks always are: for the transfer engine's questions about a file,
    // where Qt's per-request cost shows.
    void setOwnConnection(bool own) { _ownConnection = own; }
    void setRawHeader(const QString &name, const QString &value) { _headers.insert(name, value); }

    QString url() const { return _url; }
    QString method() const { return _method; }
    QBuffer *body() const { return _body; }
    QMap<QString, QString> headers() const { return _headers; }
    QList<QPointer<QObject>> delegates() const { return _delegates; }
    int cachePolicy() const { return _cachePolicy; }
    int cacheMaxAge() const { return _cacheMaxAge; }
    bool isTransfer() const { return _transfer; }
    bool usesOwnConnection() const { return _transfer || _ownConnection; }
    QString urlHash();
    QString blockKey();
    // The number of bytes the "Range: bytes=FROM-TO" header asks for; 0 without one.
    qint64 rangeLength() const;
    QDateTime finishTime() const { return _finishTime; }
    int bytesSent() const { return _bytesSent; }
    int bytesToSend() const { return _bytesToSend; }
    int bytesReceived() const { return _bytesReceived; }
    int bytesToReceive() const { return _bytesToReceive; }
    bool isLoading() const { return _loading; }
    bool isFromCache() const { return _fromCache; }

    bool hasDelegate(const QObject *delegate) const;
    // Calls the function on each delegate that still exists, walking a copy of the list so
    // that a slot may start or cancel requests meanwhile.
    void forEachLiveDelegate(const std::function<void(HTTPRequestDelegate *)> &emitOn) const;

    // Hands the request to the queue, which owns it from now on; do not use the pointer after
    // this returns. True when answered from the cache or joined to a call in flight.
    bool start();
    void cancel(bool silent);

    // The key that the cache and the join table use for a URL: lower-case hex MD5 of its UTF-8.
    static QString hashOfUrl(const QString &url);
    // The number of bytes a "Range" header's value ("bytes=FROM-TO") asks for; 0 for any
    // other value.
    static qint64 lengthOfRange(const QByteArray &range);

private:
    friend class HTTPRequestQueue;
    friend class HTTPRequestLoader;

    QString _url;
    QString _method;
    QBuffer *_body = nullptr;
    QMap<QString, QString> _headers;
    int _cachePolicy = 7; // cache answer allowed, reply stored
    int _cacheMaxAge = DefaultCacheMaxAge;
    QString _urlHash;
    QString _blockKey;
    bool _transfer = false;
    bool _ownConnection = false;
    QDateTime _finishTime;
    int _bytesSent = 0;
    int _bytesToSend = 0;
    int _bytesReceived = 0;
    int _bytesToReceive = 0;
    bool _loading = false;
    bool _fromCache = false;
    QList<QPointer<QObject>> _delegates;
};

Q_DECLARE_METATYPE(HTTPRequestSP)
