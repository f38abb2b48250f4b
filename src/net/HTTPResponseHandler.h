#pragma once

#include "BaseError.h"

#include <QObject>
#include <QSharedPointer>
#include <QVariant>

class HTTPRequest;
class QNetworkReply;
typedef QSharedPointer<HTTPRequest> HTTPRequestSP;

// Turns a reply body (bytes, or a pixmap from the pixmap cache) into what the owner reads and
// decides whether it is an error. The reply is null for cache answers.
class HTTPResponseHandler : public QObject
{
    Q_OBJECT
public:
    // A successful reply or a cache answer; null means success.
    virtual HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) = 0;
    // A reply with an error status.
    virtual HTTPErrorSP processErrorResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) = 0;
};

typedef QSharedPointer<HTTPResponseHandler> HTTPResponseHandlerSP;
