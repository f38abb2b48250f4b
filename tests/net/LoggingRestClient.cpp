/*
 * Logs each request callback as a short text entry. call() builds a request and tags it with an
 * action, which the finish callback reads back for its entry.
 */
#include "LoggingRestClient.h"

#include "JSONResponseHandler.h"

LoggingRestClient::LoggingRestClient(QStringList *log, QObject *parent)
    : BaseRestClient(parent)
    , _log(log)
{
}

HTTPRequest *LoggingRestClient::call(const QString &path, const QString &method, const QVariantMap &body, int action)
{
    HTTPErrorSP error;
    const QByteArray json = body.isEmpty() ? QByteArray() : jsonBody(body, error);
    HTTPRequest *request = createRequest(path, method, json);
    request->userInfo = HTTPUserInfo::create(action);
    return request;
}

void LoggingRestClient::requestDidStartLoad(const HTTPRequestSP &)
{
    _log->append(QStringLiteral("start"));
}

void LoggingRestClient::requestDidFinishLoad(const HTTPRequestSP &request)
{
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    // Another handler type, or JSON that is not an object, leaves an empty map rather than the
    // reply before it.
    _lastReply = handler ? handler->json().toMap() : QVariantMap();
    _log->append(QStringLiteral("finish %1").arg(request->userInfo->info().toInt()));
}

void LoggingRestClient::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    // Code 404 with the message "Not Found" is logged as "fail 404 Not Found".
    _log->append(QStringLiteral("fail %1 %2").arg(error->code()).arg(error->message()));
}

void LoggingRestClient::requestDidCancelLoad(const HTTPRequestSP &)
{
    _log->append(QStringLiteral("cancel"));
}
