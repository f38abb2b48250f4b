#include "DevHttpReply.h"

#include "JsonAdapter.h"

// Parses the body again on each call.
QVariantMap DevHttpReply::json() const
{
    JsonParseError parseError;
    const QVariant parsed = gAppJsonParse(body, &parseError);
    return parseError.isError() ? QVariantMap() : parsed.toMap();
}

int DevHttpReply::result() const
{
    const QVariantMap map = json();
    // An empty object also gives -1; one lacking "result" gives 0.
    return map.isEmpty() ? -1 : map.value(QStringLiteral("result")).toInt();
}
