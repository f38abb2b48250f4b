/*
 * Sends copy requests to the server one at a time and reports how each ended. A request starts at
 * once when neither the owner nor another copy is running; otherwise it joins a waiting list. The
 * delegate's finish, fail and cancel signals all lead to ended(), which removes the request and
 * starts the next one. When the owner's own request was the obstacle, the list moves on only after
 * the owner calls startNext().
 */
#include "AttachmentCopyQueue.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPMethods.h"
#include "HTTPRequestDelegate.h"
#include "HTTPRequestQueue.h"
#include "JsonAdapter.h"

#include <QUrl>

AttachmentCopyQueue::AttachmentCopyQueue(std::function<bool()> ownerBusy, QObject *parent)
    : QObject(parent), _ownerBusy(std::move(ownerBusy)), _delegate(std::make_unique<HTTPRequestDelegate>())
{
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this,
            [this](const HTTPRequestSP &request) { ended(request, true, QString()); });
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this,
            [this](const HTTPRequestSP &request, const HTTPErrorSP &error) {
                // An empty detail reads as success: a failure always carries a reason.
                const QString reason = error ? error->message() : QString();
                ended(request, true, reason.isEmpty() ? QStringLiteral("转存失败") : reason);
            });
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this,
            [this](const HTTPRequestSP &request) { ended(request, false, QString()); });
}

AttachmentCopyQueue::~AttachmentCopyQueue()
{
    // Disconnecting comes first: a cancellation reported to this object would reach ended() and
    // start the next waiting copy during destruction.
    _delegate->disconnect(this);
    if (HTTPRequestQueue *queue = HTTPRequestQueue::existingInstance())
        queue->cancelRequestsOfDelegate(_delegate.get());
}

void AttachmentCopyQueue::copy(const QString &itemId, int kind, bool shared, const QString &targetFolderId)
{
    const Ask ask{itemId, kind, shared, targetFolderId};
    if (busy()) {
        _waiting.append(ask);
        return;
    }
    start(ask);
}

void AttachmentCopyQueue::startNext()
{
    // Checks again whether anything runs, so the owner may call this at any time; at most one copy
    // starts for each call.
    if (!busy() && !_waiting.isEmpty())
        start(_waiting.takeFirst());
}

bool AttachmentCopyQueue::busy() const
{
    return _ownerBusy() || !_running.isEmpty();
}

void AttachmentCopyQueue::start(const Ask &ask)
{
    // The type combines both choices: a file from a chat with a circle is "circle_file", a folder
    // from one without is "share_folder".
    const QString type = ask.kind == 0 ? (ask.shared ? QStringLiteral("share_file") : QStringLiteral("circle_file"))
                                       : (ask.shared ? QStringLiteral("share_folder") : QStringLiteral("circle_folder"));
    // The id is percent-encoded to stay one path segment, so "a/b" becomes "a%2Fb". Both values go
    // into a single arg() call, which fills them in one pass; with chained calls the "%2" of the
    // encoded id would be taken for a placeholder.
    const HTTPRequestSP request(new HTTPRequest(
        QStringLiteral("/pda/%1/fcommon/%2/copy?revision=")
            .arg(gAppCurrentUserId(), QString::fromLatin1(QUrl::toPercentEncoding(ask.itemId))),
        _delegate.get()));
    request->setMethod(gHTTPMethodPost);
    request->setBody(gAppJsonSerialize(
        QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("to_parent_folder_id"), ask.targetFolderId}}));
    request->setCachePolicy(0);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    // Listed before it starts: a copy that fails at once is already known.
    _running.append(request);
    request->start();
}

void AttachmentCopyQueue::ended(const HTTPRequestSP &request, bool reported, const QString &detail)
{
    // Only a request still listed counts, so a second end signal for the same copy neither reports
    // twice nor starts another one.
    if (!_running.removeAll(request))
        return;
    // The request has already left the list, so a slot that calls copy() here can start its copy
    // at once; startNext() then finds the queue busy and leaves the others waiting.
    if (reported)
        emit copyEnded(detail);
    startNext();
}
