/*
 * Parses the body and builds URLs for endpoints from the request they hold, keeping no result
 * between calls.
 */
#include "DevCall.h"

#include "JsonAdapter.h"

DevCall::DevCall(const DevRequest &request, DevResponse &response, const QMap<QString, QString> &params)
    : _request(request)
    , _response(response)
    , _params(params)
{
}

bool DevCall::jsonBody(QVariantMap *body) const
{
    JsonParseError error;
    const QVariant parsed = gAppJsonParse(_request.body, &error);
    // A body of valid JSON such as [1] fails too, being no object.
    if (error.isError() || parsed.type() != QVariant::Map) {
        body->clear();
        return false;
    }
    *body = parsed.toMap();
    return true;
}

QString DevCall::serverHost() const
{
    const QByteArray host = _request.header("Host");
    // HTTP/1.0 clients may send no Host header.
    return host.isEmpty() ? _configuredHost : QString::fromUtf8(host);
}

QString DevCall::baseUrl() const
{
    return QStringLiteral("http://") + serverHost();
}
