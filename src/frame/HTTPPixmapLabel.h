#pragma once

#include "HTTPImageLoader.h"

#include <QLabel>

// A label showing a photo loaded by URL, scaled to a fixed size; the default picture stays
// while the image loads and when it cannot be had.
class HTTPPixmapLabel : public QLabel
{
    Q_OBJECT
public:
    explicit HTTPPixmapLabel(QWidget *parent = nullptr);

    // Set it before the image arrives: without a size the picture is empty.
    void setImageSize(const QSize &size) { _imageSize = size; }
    void setDefaultPixmap(const QPixmap &pixmap);
    void setUrl(const QString &url);

protected slots:
    void imageDidLoaded(const HTTPImageLoaderSP &loader);

private:
    QSize _imageSize;
    HTTPImageLoaderSP _loader;
};
