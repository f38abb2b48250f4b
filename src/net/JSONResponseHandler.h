#pragma once

#include "HTTPResponseHandler.h"

class QJsonDocument;

// Reads the server's JSON protocol: an object whose numeric "result" of 400 or more is an
// error described by "message".
class JSONResponseHandler : public HTTPResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;
    HTTPErrorSP processErrorResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;

    // The parsed reply; invalid until a reply parsed.
    QVariant json() const { return _json; }

    static const QString ServerFailureMessage;

protected:
    // Keeps what the owner reads of a successful reply: by default the whole reply as
    // json(). A reader of a large reply takes only what it needs from the document and
    // leaves json() as it likes, so the whole reply is never held as QVariant maps.
    virtual void keepReply(const QJsonDocument &document);
    void setJson(const QVariant &json) { _json = json; }

private:
    QVariant _json;
};
