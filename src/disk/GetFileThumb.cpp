/*
 * Requests a file's thumbnail, puts the picture into the stored record and emits that record; each
 * way the request can end leads to deleteLater(), so one object serves one download.
 */
#include "GetFileThumb.h"

#include "ImageResponseHandler.h"

GetFileThumb::GetFileThumb(const tag_SELECTEDITEM &item)
    : BaseRestClient(nullptr)
    , _item(item)
{
}

void GetFileThumb::requestThumb(const QString &circleId)
{
    // Both spellings of the own disk lead to type=1 with an empty circle_id.
    const bool ownDisk = circleId.isEmpty() || circleId == QLatin1String("-1");
    const QString path = ownDisk
        ? QStringLiteral("/pda/%1/fcommon/%2/download?type=1&size=220x220&circle_id=").arg(userKey(), _item.id)
        : QStringLiteral("/pda/%1/fcommon/%2/download?type=2&size=220x220&circle_id=%3")
              .arg(userKey(), _item.id, circleId);
    HTTPRequest *request = createRequest(path, gHTTPMethodGet, QByteArray(), false);
    // Replaces the request's handler before the start, because requestDidFinishLoad() takes the
    // picture only from an ImageResponseHandler.
    request->responseHandler = HTTPResponseHandlerSP(new ImageResponseHandler);
    request->start();
}

void GetFileThumb::requestDidStartLoad(const HTTPRequestSP &)
{
    emit startDownloadThumb(_item.id);
}

void GetFileThumb::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto *handler = qobject_cast<ImageResponseHandler *>(request->responseHandler.data());
    if (handler) {
        // A deep copy: the handler's pixmap may be shared with the pixmap cache.
        _item.thumbnail = handler->pixmap().copy();
        emit downloadFinished(_item);
    }
    // Deferred, since the request is still calling into this object.
    deleteLater();
}

void GetFileThumb::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &)
{
    deleteLater();
}

void GetFileThumb::requestDidCancelLoad(const HTTPRequestSP &)
{
    deleteLater();
}
