/*
 * Turns image bytes into a pixmap, refusing images with a side over the configured bound. A ready
 * pixmap is taken as it is; bytes first pass the base handler, then are decoded to a QImage and
 * converted. Errors return before _pixmap is assigned, so a failed call leaves the earlier pixmap
 * in place.
 */
#include "ImageResponseHandler.h"

#include "AppSettings.h"
#include "HTTPCache.h"
#include "HTTPRequest.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>

namespace {

HTTPErrorSP invalidImage()
{
    return HTTPErrorSP::create(HTTPErrorInvalidImage, QStringLiteral("invalid image"));
}

HTTPErrorSP tooLarge(const QSize &size)
{
    return HTTPErrorSP::create(HTTPErrorImageTooLarge,
                               QStringLiteral("image too large: %1x%2").arg(size.width()).arg(size.height()));
}

bool fits(const QSize &size, int maxSide)
{
    // The bound is inclusive and applies to each side: with maxSide 100, 100x100 passes and 101x1
    // does not.
    return size.width() <= maxSide && size.height() <= maxSide;
}

} // namespace

HTTPErrorSP ImageResponseHandler::decode(const QByteArray &bytes, QImage *image)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header, before any pixel is decoded: an image that claims more
    // than the bound (or will not say how large it is) never gets its memory.
    const QSize declared = reader.size();
    if (!declared.isValid())
        return invalidImage();
    const int maxSide = gAppMaxImageSide();
    if (!fits(declared, maxSide)) {
        qWarning() << "an image of" << declared << "was not decoded: larger than" << maxSide << "pixels on a side";
        return tooLarge(declared);
    }
    if (!reader.read(image))
        return invalidImage();
    // The header's size is only a claim, so the decoded size is checked too; on refusal the
    // caller's image is emptied.
    const QSize decoded = image->size();
    if (!fits(decoded, maxSide)) {
        *image = QImage();
        return tooLarge(decoded);
    }
    return HTTPErrorSP();
}

HTTPErrorSP ImageResponseHandler::processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data)
{
    if (data.userType() == QMetaType::QPixmap) {
        _pixmap = data.value<QPixmap>();
        return HTTPErrorSP();
    }
    if (data.userType() != QMetaType::QByteArray)
        return HTTPErrorSP();

    if (HTTPErrorSP error = BytesResponseHandler::processResponse(request, reply, data))
        return error;
    QImage image;
    if (HTTPErrorSP error = decode(data.toByteArray(), &image))
        return error;
    const QPixmap decoded = QPixmap::fromImage(image);
    // Stored under the URL, where cachedReply looks before it reads bytes, so a later answer can
    // skip decoding.
    if (!request->isFromCache())
        HTTPCache::sharedInstance()->storePixmap(decoded, request->url(), false);
    _pixmap = decoded;
    return HTTPErrorSP();
}
