/*
 * Turns a reply body into kept JSON or an error object. Both entry points parse first, and a body
 * that does not parse becomes an error carrying the fixed message. processResponse() then sorts by
 * "result": a success goes through keepReply(), which a subclass may override, and a failure fills
 * the error's fields. processErrorResponse() leaves json() untouched.
 */
#include "JSONResponseHandler.h"

#include "JsonAdapter.h"

#include <QDebug>
#include <QJsonObject>

const QString JSONResponseHandler::ServerFailureMessage = QStringLiteral("服务器异常，请稍后再试！");

namespace {

// The code of an unreadable body is the line on which parsing stopped, counted from 1.
int errorLine(const QByteArray &text, const JsonParseError &error)
{
    // Stopping at offset 3 of "{\n\nx" leaves two newlines before it, so the code is 3.
    return 1 + text.left(error.offset).count('\n');
}

HTTPErrorSP unreadableBody(const QByteArray &text, const JsonParseError &error)
{
    return HTTPErrorSP::create(errorLine(text, error), JSONResponseHandler::ServerFailureMessage);
}

QString serialized(const QVariant &json)
{
    return QString::fromUtf8(gAppJsonSerialize(json.isValid() ? json : QVariant(QVariantMap())));
}

} // namespace

HTTPErrorSP JSONResponseHandler::processResponse(const HTTPRequestSP &, QNetworkReply *, const QVariant &data)
{
    const QByteArray text = data.toByteArray();
    JsonParseError error;
    const QJsonDocument document = gAppJsonDocument(text, &error);
    if (error.isError()) {
        // Drops the previous reply, so json() does not pass off old data as this one's.
        _json = QVariant();
        // Logged here rather than in a helper: the log line names the handler that read the body.
        qDebug().noquote().nospace() << "Server error: " << error.message;
        qDebug().noquote() << serialized(_json);
        return unreadableBody(text, error);
    }

    // Read from the document: only an error reply is turned into QVariant maps here.
    const QJsonObject reply = document.object();
    const auto value = [&reply](const char *key) { return reply.value(QLatin1String(key)).toVariant(); };
    // A missing or non-numeric "result" converts to 0 and so counts as success; 399 still
    // succeeds, 400 does not.
    const int result = value("result").toInt();
    if (result < 400) {
        keepReply(document);
        return HTTPErrorSP();
    }
    // Set directly, not through keepReply(): an override sees successful replies only, while
    // json() still holds the whole error reply.
    _json = gAppJsonVariant(document);
    HTTPErrorSP serverError = HTTPErrorSP::create(result, value("message").toString(), value("file_id").toString(),
                                                  value("version").toInt());
    serverError->setSize(value("size").toLongLong());
    serverError->setServerResult(true);
    return serverError;
}

void JSONResponseHandler::keepReply(const QJsonDocument &document)
{
    _json = gAppJsonVariant(document);
}

HTTPErrorSP JSONResponseHandler::processErrorResponse(const HTTPRequestSP &, QNetworkReply *, const QVariant &data)
{
    const QByteArray text = data.toByteArray();
    JsonParseError error;
    const QVariant parsed = gAppJsonParse(text, &error);
    if (error.isError()) {
        qDebug().noquote().nospace() << "Server error: " << error.message;
        qDebug().noquote() << serialized(QVariant());
        return unreadableBody(text, error);
    }
    const QVariantMap reply = parsed.toMap();
    // No threshold applies here: even a reply without "result" yields an error, with code 0.
    return HTTPErrorSP::create(reply.value(QStringLiteral("result"), 0).toInt(),
                               reply.value(QStringLiteral("message")).toString());
}
