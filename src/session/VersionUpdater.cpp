/*
 * Keeps to one version check at a time. checkNew() sends the request, and the callbacks turn its
 * end into a result, failure or cancel signal. _starting covers the span from start() to the first
 * callback and _request the span after it; each ending clears both, so that the next check can
 * begin.
 */
#include "VersionUpdater.h"

#include "HTTPUserInfo.h"
#include "JSONResponseHandler.h"

VersionUpdater::VersionUpdater(QObject *parent)
    : BaseRestClient(parent)
{
}

VersionUpdater::~VersionUpdater()
{
    if (_request && _request->isLoading())
        _request->cancel(true);
    _request.reset();
}

int VersionUpdater::clientVersionCode()
{
    return VEK_VERSION_CODE;
}

void VersionUpdater::checkNew(bool manual)
{
    if ((_request && _request->isLoading()) || _starting)
        return;
    HTTPRequest *request = createRequest(QStringLiteral("/pda/software"), QStringLiteral("GET"), QByteArray(), false);
    // The flag rides on the request and is read back in requestDidFinishLoad(), so no member has
    // to remember it.
    request->userInfo = HTTPUserInfo::create(manual);
    request->setCachePolicy(HTTPRequest::CacheNoAnswer);
    // Set before start(): a callback that came during start() would clear it, and setting it
    // afterwards would block later checks.
    _starting = true;
    request->start();
}

void VersionUpdater::cancel()
{
    if (_request && _request->isLoading())
        _request->cancel(false);
}

void VersionUpdater::requestDidStartLoad(const HTTPRequestSP &request)
{
    _starting = false;
    _request = request;
    emit checkVersionStart();
}

void VersionUpdater::requestDidFinishLoad(const HTTPRequestSP &request)
{
    _starting = false;
    _request.reset();
    bool newer = false;
    QVariantMap reply;
    if (const auto handler = request->responseHandler.dynamicCast<JSONResponseHandler>()) {
        reply = handler->json().toMap();
        // A missing or non-numeric version converts to 0, and an equal one does not count as
        // newer.
        newer = reply.value(QStringLiteral("version")).toInt() > clientVersionCode();
    }
    const bool manual = request->userInfo && request->userInfo->info().toBool();
    emit checkVersionResult(reply, newer, manual);
}

void VersionUpdater::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    _starting = false;
    _request.reset();
    emit checkVersionFailed(error);
}

void VersionUpdater::requestDidCancelLoad(const HTTPRequestSP &)
{
    _starting = false;
    _request.reset();
    emit checkVersionCancelled();
}
