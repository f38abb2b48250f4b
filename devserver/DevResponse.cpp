/*
 * Fills status, body, content type and logged result together; a later setter replaces them and
 * cancels a pending build, while added headers stay.
 */
#include "DevResponse.h"

#include "DevResultCode.h"

#include "JsonAdapter.h"

namespace {
const QByteArray kJsonContentType = QByteArrayLiteral("application/json;charset=utf-8");
}

void DevResponse::setJson(const QVariantMap &reply)
{
    _buildLater = nullptr;
    QVariantMap map = reply;
    if (!map.contains(QStringLiteral("result")))
        map.insert(QStringLiteral("result"), int(DevResultCode::Ok));
    // Overwrites any earlier status, so setHttpStatus() must follow setJson() or setError().
    _httpStatus = 200;
    _body = gAppJsonSerialize(map);
    _contentType = kJsonContentType;
    _result = map.value(QStringLiteral("result")).toInt();
}

void DevResponse::setError(int resultCode, const QString &message)
{
    setJson({{QStringLiteral("result"), resultCode}, {QStringLiteral("message"), message}});
}

void DevResponse::setBytes(const QByteArray &body, const QByteArray &contentType, int httpStatus)
{
    _buildLater = nullptr;
    _httpStatus = httpStatus;
    _body = body;
    _contentType = contentType;
    _result = 0;
}

void DevResponse::finish()
{
    // Moved to a local first: build may call setJson() or setBytes(), which clear _buildLater and
    // would destroy the function while it runs.
    const std::function<void(DevResponse &)> build = std::move(_buildLater);
    _buildLater = nullptr;
    if (build)
        build(*this);
}
