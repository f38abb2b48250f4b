/*
 * Keeps a reply's body as raw bytes unless its content type announces JSON; then a temporary
 * JSONResponseHandler reads it as the server's error. Error replies go to such a handler too.
 */
#include "BytesResponseHandler.h"

#include "JSONResponseHandler.h"

#include <QNetworkReply>

namespace {
bool isJsonReply(QNetworkReply *reply)
{
    // A substring is looked for because the header may carry more, as in "application/json;
    // charset=utf-8". A null reply counts as raw bytes.
    return reply
        && reply->header(QNetworkRequest::ContentTypeHeader)
               .toString()
               .contains(QLatin1String("application/json"), Qt::CaseInsensitive);
}
} // namespace

HTTPErrorSP BytesResponseHandler::processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data)
{
    if (isJsonReply(reply)) {
        JSONResponseHandler json;
        if (HTTPErrorSP error = json.processResponse(request, reply, data))
            return error;
        // Only a body the JSON handler accepted gets here; a missing "result" gives code 0, yet
        // the error object is still returned.
        const QVariantMap body = json.json().toMap();
        // Bytes were asked for: a JSON body is an error whatever its "result".
        const HTTPErrorSP error = HTTPErrorSP::create(body.value(QStringLiteral("result")).toInt(),
                                                      body.value(QStringLiteral("message")).toString());
        error->setServerResult(true);
        return error;
    }
    _bytes = data.toByteArray();
    return HTTPErrorSP();
}

HTTPErrorSP BytesResponseHandler::processErrorResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data)
{
    JSONResponseHandler json;
    return json.processErrorResponse(request, reply, data);
}
