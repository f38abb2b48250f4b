/*
 * Shows what its loader fetches: the loader's signal, not setUrl(), changes the picture, so the
 * default stays until an image arrives.
 */
#include "HTTPPixmapLabel.h"

HTTPPixmapLabel::HTTPPixmapLabel(QWidget *parent)
    : QLabel(parent)
    , _loader(HTTPImageLoader::create(QPixmap(), QString()))
{
    connect(_loader.data(), &HTTPImageLoader::imageDidLoaded, this, &HTTPPixmapLabel::imageDidLoaded);
}

void HTTPPixmapLabel::setDefaultPixmap(const QPixmap &pixmap)
{
    _loader->setDefaultPixmap(pixmap);
    setPixmap(pixmap);
}

void HTTPPixmapLabel::setUrl(const QString &url)
{
    _loader->setUrl(url);
}

void HTTPPixmapLabel::imageDidLoaded(const HTTPImageLoaderSP &loader)
{
    setStyleSheet(QString());
    const QPixmap image = loader ? loader->pixmap() : _loader->pixmap();
    // A QSize never set is -1 by -1 and so invalid; a zero width or height counts as empty.
    if (!_imageSize.isValid() || _imageSize.isEmpty() || image.isNull()) {
        setPixmap(QPixmap());
        return;
    }
    setPixmap(image.scaled(_imageSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
