/*
 * Keeps a map from URL to loader and passes a finished load on as a signal carrying the URL, after
 * which the picture is read with pixmap(). An entry stays after success and is removed on failure,
 * on cancelling or by clear().
 */
#include "HTTPPixmapProxyCache.h"

HTTPPixmapProxyCache::HTTPPixmapProxyCache(QObject *parent)
    : QObject(parent)
{
}

HTTPPixmapProxyCache::~HTTPPixmapProxyCache()
{
    clear();
}

bool HTTPPixmapProxyCache::hasPixmap(const QString &url) const
{
    const HTTPImageLoaderSP loader = _loaders.value(url);
    // A loader still at work holds a null pixmap, so its URL is held but has no pixmap yet.
    return loader && !loader->pixmap().isNull();
}

QPixmap HTTPPixmapProxyCache::pixmap(const QString &url) const
{
    const HTTPImageLoaderSP loader = _loaders.value(url);
    return loader ? loader->pixmap() : QPixmap();
}

void HTTPPixmapProxyCache::load(const QString &url)
{
    if (_loaders.contains(url))
        return;
    const HTTPImageLoaderSP loader = HTTPImageLoader::create(QPixmap(), QString());
    // The entry and the connections come before setUrl(), so that even an answer given during that
    // call reaches the slots and forget() finds the loader in the map.
    _loaders.insert(url, loader);
    connect(loader.data(), &HTTPImageLoader::imageDidLoaded, this, &HTTPPixmapProxyCache::imageDidLoaded);
    connect(loader.data(), &HTTPImageLoader::imageDidFailLoad, this, &HTTPPixmapProxyCache::imageDidFailLoad);
    connect(loader.data(), &HTTPImageLoader::imageDidCancelLoad, this, &HTTPPixmapProxyCache::imageDidCancelLoad);
    loader->setUrl(url);
}

void HTTPPixmapProxyCache::clear()
{
    // Loads still running end unheard: their loaders no longer reach this cache.
    for (const HTTPImageLoaderSP &loader : qAsConst(_loaders))
        loader->disconnect(this);
    _loaders.clear();
}

void HTTPPixmapProxyCache::imageDidLoaded(const HTTPImageLoaderSP &loader)
{
    emit urlImageDidLoaded(loader->url());
}

void HTTPPixmapProxyCache::imageDidFailLoad(const HTTPImageLoaderSP &loader, const HTTPErrorSP &)
{
    forget(loader);
}

void HTTPPixmapProxyCache::imageDidCancelLoad(const HTTPImageLoaderSP &loader)
{
    forget(loader);
}

void HTTPPixmapProxyCache::forget(const HTTPImageLoaderSP &loader)
{
    // Only the entry of this very loader: a newer load of the same URL keeps its place.
    const auto it = _loaders.constFind(loader->url());
    if (it != _loaders.constEnd() && it.value() == loader) {
        loader->disconnect(this);
        _loaders.remove(loader->url());
    }
}
