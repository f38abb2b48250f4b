#pragma once

#include "HTTPResponseHandler.h"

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

private:
    QVariant _json;
};
