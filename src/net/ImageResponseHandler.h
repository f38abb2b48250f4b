#pragma once

#include "BytesResponseHandler.h"

#include <QPixmap>

// Decodes a thumbnail or photo and keeps small ones in the pixmap cache.
class ImageResponseHandler : public BytesResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;

    QPixmap pixmap() const { return _pixmap; }

private:
    QPixmap _pixmap;
};
