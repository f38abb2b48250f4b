#pragma once

#include "BytesResponseHandler.h"

#include <QImage>
#include <QPixmap>

// Decodes a thumbnail or photo and keeps small ones in the pixmap cache. An image larger than
// gAppMaxImageSide() on a side is refused from its header, undecoded.
class ImageResponseHandler : public BytesResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;

    QPixmap pixmap() const { return _pixmap; }

private:
    static HTTPErrorSP decode(const QByteArray &bytes, QImage *image);

    QPixmap _pixmap;
};
