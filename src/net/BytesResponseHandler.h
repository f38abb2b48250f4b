#pragma once

#include "HTTPResponseHandler.h"

#include <QByteArray>

// Keeps the raw body (a file block). A reply announced as JSON is the server's error
// instead of the bytes.
class BytesResponseHandler : public HTTPResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;
    HTTPErrorSP processErrorResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;

    QByteArray responseData() const { return _bytes; }

protected:
    // A body that turned out unusable is not handed on.
    void discardResponseData() { _bytes.clear(); }

private:
    QByteArray _bytes;
};
