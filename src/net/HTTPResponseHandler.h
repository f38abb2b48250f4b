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

    // A handler of large replies may read a body as it arrives rather than whole: for a reply
    // with a success status that no other request shares, the loader then hands it the body
    // part by part, in order, holds none of it, and calls processResponse with empty data
    // once the reply has ended. bodyBegins comes before the first part of every reply (a call
    // made again starts over).
    virtual bool readsBodyInParts() const { return false; }
    virtual void bodyBegins() {}
    virtual void bodyPartArrived(const char *data, int size)
    {
        Q_UNUSED(data)
        Q_UNUSED(size)
    }
    // How many bytes of the body read so far the handler holds as they came (text it has
    // not read into records yet), after each part; the reply's bound applies to these rather
    // than to the body's length. -1: the handler does not say, and all of the body counts.
    virtual qint64 bodyBytesHeld() const { return -1; }
};

typedef QSharedPointer<HTTPResponseHandler> HTTPResponseHandlerSP;
