/*
 * Turns a URL into a pixmap by way of a queued request whose delegate reports back through four
 * slots. setUrl() cancels the request under way and load() starts the next; the start slot records
 * it in _request, and the finish, fail and cancel slots release it before they emit, so a receiver
 * no longer finds it loading.
 */
#include "HTTPImageLoader.h"

#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "ImageResponseHandler.h"

HTTPImageLoader::HTTPImageLoader(const QPixmap &placeholder, const QString &url)
    : _defaultPixmap(placeholder)
    , _delegate(std::make_unique<HTTPRequestDelegate>())
{
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidStartLoad, this, &HTTPImageLoader::requestDidStartLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this,
            &HTTPImageLoader::requestDidFinishLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this, &HTTPImageLoader::requestDidFailLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this,
            &HTTPImageLoader::requestDidCancelLoad);
    _pixmap = _defaultPixmap;
    setUrl(url);
}

HTTPImageLoader::~HTTPImageLoader()
{
    // A request still running completes unheard: its delegate is gone.
    _delegate->disconnect(this);
}

HTTPImageLoaderSP HTTPImageLoader::create(const QPixmap &placeholder, const QString &url)
{
    // Built with an empty URL and given the real one afterwards: sharedFromThis() yields null
    // until the QSharedPointer exists, and the signals must carry that pointer.
    HTTPImageLoaderSP loader(new HTTPImageLoader(placeholder, QString()), &QObject::deleteLater);
    loader->setUrl(url);
    return loader;
}

void HTTPImageLoader::setUrl(const QString &url)
{
    // A repeated URL is answered at once by the signal while the pixmap is not null; with a null
    // one it is requested again.
    if (!_pixmap.isNull() && !_url.isEmpty() && url == _url) {
        emit imageDidLoaded(sharedFromThis());
        return;
    }
    if (_request)
        _request->cancel(false);
    _url = url;
    if (_url.isEmpty()) {
        _pixmap = _defaultPixmap;
        return;
    }
    load();
}

void HTTPImageLoader::setDefaultPixmap(const QPixmap &pixmap)
{
    _defaultPixmap = pixmap;
    // With a URL set, the new placeholder is first used by the next load() or when the URL is
    // emptied.
    if (_url.isEmpty())
        _pixmap = pixmap;
}

void HTTPImageLoader::load()
{
    if (_request || _url.isEmpty())
        return;
    auto *request = new HTTPRequest(_url, _delegate.get());
    request->responseHandler = HTTPResponseHandlerSP(new ImageResponseHandler);
    // The queue owns the request from here on; false means it went to the network.
    if (!request->start())
        _pixmap = _defaultPixmap;
}

void HTTPImageLoader::forgetRequest(const HTTPRequestSP &request)
{
    // An older request that ends late must not clear a newer one, or isLoading() would turn false
    // too early.
    if (_request == request)
        _request.clear();
}

void HTTPImageLoader::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void HTTPImageLoader::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (auto *handler = qobject_cast<ImageResponseHandler *>(request->responseHandler.data()))
        _pixmap = handler->pixmap();
    forgetRequest(request);
    emit imageDidLoaded(sharedFromThis());
}

void HTTPImageLoader::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    forgetRequest(request);
    emit imageDidFailLoad(sharedFromThis(), error);
}

void HTTPImageLoader::requestDidCancelLoad(const HTTPRequestSP &request)
{
    forgetRequest(request);
    emit imageDidCancelLoad(sharedFromThis());
}
