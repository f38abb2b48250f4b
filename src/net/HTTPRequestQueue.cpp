#include "HTTPRequestQueue.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "ForcedLogoutHandler.h"
#include "HTTPCache.h"
#include "HTTPMethods.h"
#include "HTTPResponseHandler.h"
#include "JSONResponseHandler.h"
#include "ProcessMemory.h"
#include "ServerUrl.h"
#include "TransferConnection.h"
#include "TransferReply.h"
#include "User.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <limits>

namespace {

const int kNextLoadDelayMs = 300;
const int kCleanupAfterCancelMs = 1000;
const int kCleanupAfterFailureMs = 10000;

// Set and cleared on the application's thread; read from any thread by the accessors.
std::atomic<HTTPRequestQueue *> &instanceSlot()
{
    static std::atomic<HTTPRequestQueue *> instance{nullptr};
    return instance;
}

bool isNotModified(QNetworkReply *reply)
{
    return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 304;
}

bool allowsCacheAnswer(int policy)
{
    const bool revalidates = (policy & HTTPRequest::CacheRevalidate) && (policy & HTTPRequest::CacheNoAnswer);
    return !revalidates && (policy & (HTTPRequest::CacheAnswerAllowed | HTTPRequest::CacheRevalidate));
}

// Policy 0 marks REST calls, which are never answered from the cache: their replies carry
// account data and stay off the disk. Bit 8 marks replies not to be kept either.
bool storesReply(int policy)
{
    return policy != 0 && !(policy & HTTPRequest::CacheStoreNot);
}

} // namespace

HTTPRequestQueue *HTTPRequestQueue::sharedInstance()
{
    if (HTTPRequestQueue *instance = instanceSlot().load())
        return instance;
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        qWarning() << "no request queue: it is created only on the application's thread while the application runs";
        return nullptr;
    }
    auto *instance = new HTTPRequestQueue;
    instanceSlot().store(instance);
    return instance;
}

HTTPRequestQueue *HTTPRequestQueue::existingInstance()
{
    return instanceSlot().load();
}

void HTTPRequestQueue::setSharedInstance(HTTPRequestQueue *queue)
{
    HTTPRequestQueue *previous = instanceSlot().exchange(queue);
    if (previous != queue)
        delete previous;
}

HTTPRequestQueue::HTTPRequestQueue(QObject *parent)
    : QObject(parent)
    , _maxRunning(qMax(1, gAppMaxTransferCount()))
    , _maxReplyBytes(gAppMaxReplyBytes())
    , _networkAccessManager(new QNetworkAccessManager(this))
{
    // Qt's network stack waits for ever on a proxy or server that takes the connection and
    // never answers (a sign-in would stay on its progress page); the bound is on silence, so a
    // long reply that keeps arriving is not cut. Calls on their own connection do not come here.
    _networkAccessManager->setTransferTimeout(gAppReplyTimeoutSeconds() * 1000);
    _loadTimer.setSingleShot(true);
    _clearTimer.setSingleShot(true);
    connect(&_loadTimer, &QTimer::timeout, this, &HTTPRequestQueue::loadNextInQueue);
    connect(&_clearTimer, &QTimer::timeout, this, &HTTPRequestQueue::clearCahcheContentsMap);
}

HTTPRequestQueue::~HTTPRequestQueue()
{
    // Loaders abort their replies, which the manager (deleted after this body) still owns.
    _waitingLoaders.clear();
    _blockGroups.clear();
    _loadingLoaders.clear();
    // Each joins its worker, which an abort has already woken.
    qDeleteAll(_transferConnections);
    _transferConnections.clear();
    HTTPRequestQueue *self = this;
    instanceSlot().compare_exchange_strong(self, nullptr);
}

bool HTTPRequestQueue::isOnOwnThread(const char *caller) const
{
    if (QThread::currentThread() == thread())
        return true;
    qWarning().nospace() << "refused: HTTPRequestQueue::" << caller
                         << " called off the queue's own thread; requests are made on the GUI thread";
    return false;
}

bool HTTPRequestQueue::enqueue(HTTPRequest *rawRequest)
{
    HTTPRequestSP request = rawRequest->sharedFromThis();
    if (!request)
        request = HTTPRequestSP(rawRequest);
    if (!isOnOwnThread("enqueue"))
        return false; // the request is released with the last reference

    if (loadFromCache(request))
        return true;

    request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidStartLoad(request); });

    if (request->url().isEmpty()) {
        const HTTPErrorSP error = HTTPErrorSP::create(HTTPErrorEmptyUrl, QStringLiteral("TODO"));
        request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidFailLoad(request, error); });
        return false;
    }

    request->_loading = true;
    if (const HTTPRequestLoaderSP loader = joinableLoader(request)) {
        loader->addRequest(request);
        return true;
    }

    const HTTPRequestLoaderSP loader = HTTPRequestLoaderSP::create(request, this);
    if (!loader->isTransfer()) {
        _loadingLoaders.insert(loader->joinKey(), loader);
        startLoader(loader);
    } else {
        _blockGroups[loader->blockKey()].append(loader);
        if (_runningCount < _maxRunning)
            startLoader(loader);
        else
            _waitingLoaders.append(loader);
    }
    return false;
}

HTTPRequestLoaderSP HTTPRequestQueue::joinableLoader(const HTTPRequestSP &request) const
{
    // Only a read can share another call's reply; any other verb changes something and goes out.
    if (request->isTransfer() || request->method() != gHTTPMethodGet)
        return HTTPRequestLoaderSP();
    const HTTPRequestLoaderSP loader = _loadingLoaders.value(HTTPRequestLoader::joinKeyOf(request));
    // A body already going to its one handler in parts cannot be read by another.
    if (loader && loader->readsBodyInParts())
        return HTTPRequestLoaderSP();
    return loader;
}

void HTTPRequestQueue::startLoader(const HTTPRequestLoaderSP &loader)
{
    if (loader->isTransfer()) {
        loader->setHoldsTransferSlot(true);
        ++_runningCount;
    }
    loader->start(QUrl(loader->url()));
}

bool HTTPRequestQueue::loadFromCache(const HTTPRequestSP &request)
{
    request->urlHash();
    if (!allowsCacheAnswer(request->cachePolicy()))
        return false;
    QVariant data;
    QDateTime time;
    if (!cachedReply(request->url(), request->urlHash(), request->cacheMaxAge(), &data, &time))
        return false;

    request->_loading = false;
    HTTPErrorSP error;
    if (request->responseHandler)
        error = request->responseHandler->processResponse(request, nullptr, data);
    if (error) {
        request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidFailLoad(request, error); });
        return true;
    }
    request->_finishTime = time.isValid() ? time : QDateTime::currentDateTime();
    request->_fromCache = true;
    request->forEachLiveDelegate([&](HTTPRequestDelegate *d) { emit d->requestDidFinishLoad(request); });
    return true;
}

void HTTPRequestQueue::loadNextInQueue()
{
    _loadTimer.stop();
    int started = 0;
    while (_runningCount < _maxRunning && !_waitingLoaders.isEmpty() && started < _maxRunning) {
        startLoader(_waitingLoaders.takeFirst());
        ++started;
    }
    if (!_waitingLoaders.isEmpty())
        _loadTimer.start(kNextLoadDelayMs);
}

void HTTPRequestQueue::removeLoader(const HTTPRequestLoaderSP &loader)
{
    if (loader->isTransfer()) {
        _waitingLoaders.removeAll(loader);
        auto group = _blockGroups.find(loader->blockKey());
        if (group != _blockGroups.end()) {
            group->removeAll(loader);
            if (group->isEmpty())
                _blockGroups.erase(group);
        }
    } else {
        _loadingLoaders.remove(loader->joinKey(), loader);
    }
    if (loader->holdsTransferSlot()) {
        loader->setHoldsTransferSlot(false);
        _runningCount = qMax(0, _runningCount - 1);
    }
}

void HTTPRequestQueue::loaderDidFinish(const HTTPRequestLoaderSP &loader, QNetworkReply *reply, const QByteArray &body)
{
    // Removed before the handlers run: a GET started from a handler or a finish slot makes a
    // new call instead of joining this finished one.
    removeLoader(loader);
    // "Not modified" confirms the copy the request was revalidating: the handlers read that
    // copy, and it stays in the cache as it is (the reply's body is empty).
    const bool notModified = isNotModified(reply);
    QVariant answer(body);
    HTTPErrorSP error;
    if (notModified && !cachedReply(loader->url(), loader->urlHash(), std::numeric_limits<int>::max(), &answer, nullptr)) {
        qWarning() << "\"not modified\" without a cached copy to answer from";
        error = HTTPErrorSP::create(304, JSONResponseHandler::ServerFailureMessage);
    }
    if (!error)
        error = loader->processReply(reply, answer);
    if (!error) {
        if (!notModified && storesReply(loader->cachePolicy()) && !loader->readsBodyInParts())
            HTTPCache::sharedInstance()->storeData(body, loader->urlHash());
        // In UTC: the same instant, without the local-time conversion (glibc reads the time
        // zone again for it), ~3 % of the GUI thread's samples while small files come down.
        loader->notifyFinished(QDateTime::currentDateTimeUtc());
    } else if (ForcedLogoutHandler::isForcedLogoutCode(error->code()) && ForcedLogoutHandler::installed()
               && ForcedLogoutHandler::installed()->isSignedIn()) {
        endSession(loader, error);
    } else {
        loader->notifyFailed(error);
    }
    loadNextInQueue();
}

void HTTPRequestQueue::endSession(const HTTPRequestLoaderSP &loader, const HTTPErrorSP &error)
{
    loader->releaseRequestsSilently();
    // Further forced-logout replies, until the prompt has been answered, are swallowed so that
    // the user sees one box and the session ends once.
    if (!_logoutPromptAllowed)
        return;
    _logoutPromptAllowed = false;
    // The prompt runs a nested event loop, and the logout may replace this queue. Run outside
    // the loader's reply handling, so that nothing of that call is still on the stack then.
    QMetaObject::invokeMethod(this, [this, error] { runForcedLogout(error); }, Qt::QueuedConnection);
}

void HTTPRequestQueue::runForcedLogout(const HTTPErrorSP &error)
{
    const QPointer<HTTPRequestQueue> self(this);
    ForcedLogoutHandler *handler = ForcedLogoutHandler::installed();
    if (handler && handler->isSignedIn())
        handler->endSession(error);
    else
        qDebug() << "forced logout" << error->code() << "dropped: the session has already ended";
    if (self)
        _logoutPromptAllowed = true;
}

void HTTPRequestQueue::loaderDidFail(const HTTPRequestLoaderSP &loader, const HTTPErrorSP &error)
{
    removeLoader(loader);
    loader->notifyFailed(error);
    loadNextInQueue();
    scheduleCleanup(loader->blockKey(), kCleanupAfterFailureMs);
}

void HTTPRequestQueue::loaderDidCancel(const HTTPRequestLoaderSP &loader, bool hadReply)
{
    removeLoader(loader);
    if (hadReply)
        loadNextInQueue();
}

void HTTPRequestQueue::scheduleCleanup(const QString &blockKey, int delayMs)
{
    _cleanupKeys.append(blockKey);
    _clearTimer.start(delayMs);
}

void HTTPRequestQueue::cancel(HTTPRequest *rawRequest, bool silent)
{
    if (!isOnOwnThread("cancel"))
        return;
    const HTTPRequestSP request = rawRequest->sharedFromThis();
    if (!request)
        return; // never started: no loader holds it

    if (!request->isTransfer()) {
        const QString key = HTTPRequestLoader::joinKeyOf(request);
        const QList<HTTPRequestLoaderSP> loaders = _loadingLoaders.values(key);
        for (const HTTPRequestLoaderSP &loader : loaders) {
            if (loader->contains(request.data())) {
                loader->cancelRequest(request, silent);
                break;
            }
        }
        return;
    }

    const QString blockKey = request->blockKey();
    const QList<HTTPRequestLoaderSP> group = _blockGroups.value(blockKey);
    for (const HTTPRequestLoaderSP &loader : group) {
        // A loader left without requests removes itself, also from the waiting list; one
        // still serving other blocks of the file keeps its place.
        if (loader->contains(request.data()))
            loader->cancelRequest(request, silent);
    }
    scheduleCleanup(blockKey, kCleanupAfterCancelMs);
}

void HTTPRequestQueue::cancelRequestsOfDelegate(QObject *delegate)
{
    if (!delegate || !isOnOwnThread("cancelRequestsOfDelegate"))
        return;
    // Block transfers are left to finish: the transfer engine ends its own block requests,
    // and a block that completes unheard is simply dropped.
    QList<HTTPRequestSP> owned;
    for (const HTTPRequestLoaderSP &loader : qAsConst(_loadingLoaders)) {
        for (const HTTPRequestSP &request : loader->requests()) {
            if (request->hasDelegate(delegate))
                owned.append(request);
        }
    }
    for (const HTTPRequestSP &request : qAsConst(owned))
        cancel(request.data(), false);
}

void HTTPRequestQueue::clearCahcheContentsMap()
{
    const QStringList keys = _cleanupKeys;
    for (const QString &key : keys) {
        // Groups lose their loaders as those end; a key is done once its group is gone.
        if (!_blockGroups.value(key).isEmpty())
            continue;
        qDebug() << _cleanupKeys.size();
        _blockGroups.remove(key);
        _cleanupKeys.removeAll(key);
        ProcessMemory::releaseFreeMemory();
    }
    if (!_cleanupKeys.isEmpty())
        _clearTimer.start(kCleanupAfterFailureMs);
}

QNetworkReply *HTTPRequestQueue::sendTransfer(const QNetworkRequest &request, const QByteArray &verb,
                                              const QByteArray &body, qint64 maxReplyBytes)
{
    TransferConnection *idle = nullptr;
    for (TransferConnection *connection : qAsConst(_transferConnections)) {
        if (!connection->isBusy()) {
            idle = connection;
            break;
        }
    }
    if (!idle) {
        idle = new TransferConnection(this);
        connect(idle, &TransferConnection::becameIdle, this, &HTTPRequestQueue::transferConnectionIdle);
        _transferConnections.append(idle);
    }
    return idle->send(request, verb, body, maxReplyBytes);
}

void HTTPRequestQueue::transferConnectionIdle(TransferConnection *connection)
{
    // Each running file has a block and a question out at most; connections beyond that
    // (made while aborted requests were ending) close once idle.
    int idle = 0;
    for (TransferConnection *each : qAsConst(_transferConnections))
        idle += each->isBusy() ? 0 : 1;
    if (idle > 2 * _maxRunning) {
        _transferConnections.removeAll(connection);
        connection->deleteLater();
    }
}

bool HTTPRequestQueue::sendsAuthTo(const HTTPRequestSP &request, const QUrl &url) const
{
    // Block URLs come from the server's own replies; every other host never sees the account.
    if (request->isTransfer())
        return true;
    const QUrl server = gAppServerOrigin();
    return url.scheme() == server.scheme() && url.host().compare(server.host(), Qt::CaseInsensitive) == 0
        && url.port(80) == server.port(80);
}

QString HTTPRequestQueue::dateTextNow()
{
    // Local time moves from one text to the next only at whole seconds since the epoch (zone
    // offsets are whole seconds), so one second's text serves all of that second's requests
    // and the time zone is consulted once a second rather than per request.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 second = now.toSecsSinceEpoch();
    if (second != _dateTextSecond) {
        _dateText = now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        _dateTextSecond = second;
    }
    return _dateText;
}

QNetworkRequest HTTPRequestQueue::buildNetworkRequest(const HTTPRequestSP &request, const QUrl &url)
{
    QNetworkRequest networkRequest(url);
    const QMap<QString, QString> headers = request->headers();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        networkRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    const QString dateText = dateTextNow();
    networkRequest.setRawHeader("User-Agent", "shuxia-client/PC");
    networkRequest.setRawHeader("Content-Type", "application/json;charset=utf-8");
    networkRequest.setRawHeader("CLIENT_VERSION_CODE", QByteArray::number(VEK_VERSION_CODE));
    networkRequest.setRawHeader("API", "10");
    networkRequest.setRawHeader("Accept-Encoding", "*");
    if (sendsAuthTo(request, url)) {
        const User *current = gAppCurrentUser();
        const User nobody;
        const User &user = current ? *current : nobody;
        networkRequest.setRawHeader("Auth", _authValues.value(url.path(), user.userName(), user.password(),
                                                              user.cid(), dateText));
    }
    networkRequest.setRawHeader("Date", dateText.toUtf8());

    const int policy = request->cachePolicy();
    if ((policy & HTTPRequest::CacheRevalidate) && (policy & HTTPRequest::CacheNoAnswer)) {
        const QString etag = HTTPCache::sharedInstance()->etag(request->urlHash());
        if (!etag.isEmpty() && hasCachedReply(request->url(), request->urlHash(), request->cacheMaxAge(), true))
            networkRequest.setRawHeader("If-None-Match", etag.toUtf8());
    }
    return networkRequest;
}

bool HTTPRequestQueue::cachedReply(const QString &url, const QString &key, int maxAge, QVariant *data,
                                   QDateTime *time) const
{
    const QSharedPointer<HTTPCache> cache = HTTPCache::sharedInstance();
    if (cache->hasPixmap(url)) {
        *data = QVariant::fromValue(cache->pixmap(url));
        return true;
    }
    const QByteArray bytes = cache->data(key, maxAge, time);
    if (bytes.isEmpty())
        return false;
    *data = bytes;
    return true;
}

bool HTTPRequestQueue::hasCachedReply(const QString &url, const QString &key, int maxAge, bool checkDisk) const
{
    const QSharedPointer<HTTPCache> cache = HTTPCache::sharedInstance();
    return cache->hasPixmap(url) || (checkDisk && cache->isValid(key, maxAge));
}
