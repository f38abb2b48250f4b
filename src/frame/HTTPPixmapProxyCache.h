#pragma once

#include "HTTPImageLoader.h"

#include <QMap>
#include <QObject>

// One image loader per URL for a model: each URL is requested once and then served from
// memory until the cache is cleared; a failed or cancelled load is forgotten so that the next
// request tries again.
class HTTPPixmapProxyCache : public QObject
{
    Q_OBJECT
public:
    explicit HTTPPixmapProxyCache(QObject *parent = nullptr);
    ~HTTPPixmapProxyCache() override;

    bool hasPixmap(const QString &url) const;
    QPixmap pixmap(const QString &url) const;
    void load(const QString &url);
    void clear();
    bool isHeld(const QString &url) const { return _loaders.contains(url); }

signals:
    void urlImageDidLoaded(const QString &url);

private slots:
    void imageDidLoaded(const HTTPImageLoaderSP &loader);
    void imageDidFailLoad(const HTTPImageLoaderSP &loader, const HTTPErrorSP &error);
    void imageDidCancelLoad(const HTTPImageLoaderSP &loader);

private:
    void forget(const HTTPImageLoaderSP &loader);

    QMap<QString, HTTPImageLoaderSP> _loaders;
};
