/*
 * Ties a client to its requests: those made here report to the client's own delegate, whose
 * signals are passed on to virtual slots that subclasses override. createRequest() only builds a
 * request, and the caller starts it. Bodies are checked for values JSON cannot express before they
 * are serialised. On destruction the signals are cut first and the delegate's requests cancelled
 * second, while the delegate still exists.
 */
#include "BaseRestClient.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequestQueue.h"
#include "JsonAdapter.h"

#include <QVariantHash>
#include <QVariantList>

namespace {

bool isJsonScalar(int type)
{
    switch (type) {
    // This is the type of an invalid QVariant, so an unset value passes the check instead of being
    // refused.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return true;
    default:
        return false;
    }
}

// The name of the first value that JSON cannot express, or an empty text.
QString unsupportedValueType(const QVariant &value)
{
    QVariantList children;
    switch (value.userType()) {
    case QMetaType::QVariantMap:
        children = value.toMap().values();
        break;
    case QMetaType::QVariantHash:
        children = value.toHash().values();
        break;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        children = value.toList();
        break;
    default:
        return isJsonScalar(value.userType()) ? QString() : QString::fromLatin1(value.typeName());
    }
    // Containers are searched to any depth and the first hit ends the search: {"a": [1, a QDate]}
    // gives "QDate", while an empty list or map gives the empty text.
    for (const QVariant &child : qAsConst(children)) {
        const QString found = unsupportedValueType(child);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

BaseRestClient::BaseRestClient(QObject *parent)
    : QObject(parent)
    , _delegate(std::make_unique<HTTPRequestDelegate>())
{
    // A pointer to a virtual member is resolved when it is called, so connecting here, before the
    // subclass is constructed, still reaches the subclass's override later.
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidStartLoad, this, &BaseRestClient::requestDidStartLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidUploadData, this, &BaseRestClient::requestDidUploadData);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidDownloadData, this,
            &BaseRestClient::requestDidDownloadData);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this, &BaseRestClient::requestDidFinishLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this, &BaseRestClient::requestDidFailLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this, &BaseRestClient::requestDidCancelLoad);
}

BaseRestClient::~BaseRestClient()
{
    // The subclass part is already destroyed here, so a signal sent during the cancelling could
    // reach only the base's empty slots; none is let through.
    _delegate->disconnect(this);
    // Never creates a queue: a client destroyed after the queue is gone (at the end of the
    // program) has nothing in flight.
    if (HTTPRequestQueue *queue = HTTPRequestQueue::existingInstance())
        queue->cancelRequestsOfDelegate(_delegate.get());
}

HTTPRequest *BaseRestClient::createRequest(const QString &path, const QString &method, const QByteArray &body,
                                           const bool &transfer)
{
    // Nothing here keeps the pointer: until start() hands the request to the queue, it is the
    // caller's to look after.
    auto *request = new HTTPRequest(path, _delegate.get());
    request->setTransfer(transfer);
    request->setMethod(method);
    request->setBody(body);
    request->setCachePolicy(0);
    // Each request gets a handler of its own, because a handler holds the reply it has read.
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    return request;
}

QByteArray BaseRestClient::jsonBody(const QVariantMap &map, HTTPErrorSP &error)
{
    // error is written only on a refusal and otherwise left as it was, so pass in an empty one and
    // test it afterwards.
    const QString unsupported = unsupportedValueType(map);
    if (!unsupported.isEmpty()) {
        // No body at all rather than one with the value quietly turned into something else.
        error = HTTPErrorSP::create(HTTPErrorJsonBody, QStringLiteral("Type '%1' is not supported").arg(unsupported));
        return QByteArray();
    }
    return gAppJsonSerialize(map);
}

QString BaseRestClient::userKey()
{
    return gAppCurrentUserId();
}

// These are empty rather than pure virtual, so a subclass overrides just the events it needs.
void BaseRestClient::requestDidStartLoad(const HTTPRequestSP &) {}
void BaseRestClient::requestDidUploadData(const HTTPRequestSP &) {}
void BaseRestClient::requestDidDownloadData(const HTTPRequestSP &) {}
void BaseRestClient::requestDidFinishLoad(const HTTPRequestSP &) {}
void BaseRestClient::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &) {}
void BaseRestClient::requestDidCancelLoad(const HTTPRequestSP &) {}
