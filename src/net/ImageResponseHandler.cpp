#include "ImageResponseHandler.h"

#include "HTTPCache.h"
#include "HTTPRequest.h"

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
    QPixmap decoded;
    if (!decoded.loadFromData(data.toByteArray()))
        return HTTPErrorSP::create(HTTPErrorInvalidImage, QStringLiteral("invalid image"));
    if (!request->isFromCache())
        HTTPCache::sharedInstance()->storePixmap(decoded, request->url(), false);
    _pixmap = decoded;
    return HTTPErrorSP();
}
