/*
 * Sends one GET for a file's preview address and turns each way the request can end into one
 * finished() or failed() signal.
 */
#include "GetFilePreviewUrl.h"

#include "JSONResponseHandler.h"

GetFilePreviewUrl::GetFilePreviewUrl(const tag_SELECTEDITEM &item, int kind)
    : BaseRestClient(nullptr)
    , _kind(kind)
    , _item(item)
{
}

int GetFilePreviewUrl::urlType(int kind)
{
    // Reads as (kind == 1 || kind == 4) ? 2 : 1, so kind 4 gives 2 and kind 3 gives 1.
    return kind == 1 || kind == 4 ? 2 : 1;
}

void GetFilePreviewUrl::requestPreviewUrl()
{
    const QString path = QStringLiteral("/pda/%1/preview/%2/url?type=%3&version=0")
                             .arg(userKey(), _item.id)
                             .arg(urlType(_kind));
    createRequest(path, gHTTPMethodGet, QByteArray(), false)->start();
}

void GetFilePreviewUrl::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void GetFilePreviewUrl::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // Released before the signal, so that a slot which asks again at once does not have its new
    // request cleared afterwards.
    _request.reset();
    QString url;
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        url = handler->json().toMap().value(QStringLiteral("preview_url")).toString().trimmed();
    emit finished(_item, url);
}

void GetFilePreviewUrl::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    _request.reset();
    // The error may be null, in which case the log shows an empty message.
    qWarning() << "the preview address of" << _item.id << "failed:" << (error ? error->message() : QString());
    emit failed(_item);
}

void GetFilePreviewUrl::requestDidCancelLoad(const HTTPRequestSP &)
{
    _request.reset();
    emit failed(_item);
}
