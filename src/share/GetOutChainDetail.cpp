/*
 * Runs a detail request and turns its outcome into signals. The start callback keeps the request
 * in _request; the finish, failure and cancel callbacks each release it and then emit one result
 * signal.
 */
#include "GetOutChainDetail.h"

#include "JSONResponseHandler.h"

GetOutChainDetail::GetOutChainDetail(const QString &linkId)
    : BaseRestClient(nullptr), _linkId(linkId)
{
}

void GetOutChainDetail::getDetail()
{
    const QString path = QStringLiteral("/pda/%1/out_chain/%2/detail").arg(userKey(), _linkId);
    HTTPRequest *request = createRequest(path, gHTTPMethodGet, QByteArray());
    emit startGetDetail(_linkId);
    request->start();
}

void GetOutChainDetail::requestDidStartLoad(const HTTPRequestSP &request)
{
    _request = request;
}

void GetOutChainDetail::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // Released before the signals, so this cannot wipe a request that a receiver starts from its
    // slot.
    _request.clear();
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    if (!handler) {
        emit getDetailFailed();
        return;
    }
    // A reply without "chain_info" still counts as finished and delivers an invalid QVariant.
    emit getDetailFinished(handler->json().toMap().value(QStringLiteral("chain_info")));
}

void GetOutChainDetail::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &)
{
    _request.clear();
    emit getDetailFailed();
}

void GetOutChainDetail::requestDidCancelLoad(const HTTPRequestSP &)
{
    _request.clear();
    emit getDetailFailed();
}
