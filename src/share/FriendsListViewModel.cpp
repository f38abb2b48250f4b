/*
 * Fetches the contacts in one request and swaps them in as a whole. load() sends the request with
 * this model's delegate; the finish handler replaces and sorts _dataList inside a model reset,
 * then passes the event to the base class.
 */
#include "FriendsListViewModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "JSONResponseHandler.h"

#include <algorithm>

FriendsListViewModel::FriendsListViewModel(QObject *parent)
    : PickerListModel(parent)
{
}

void FriendsListViewModel::load(int cachePolicy, bool append)
{
    if (isLoading())
        return;
    AbstractHTTPRequestListModel::load(append);
    auto *request = new HTTPRequest(
        QStringLiteral("/pda/%1/friend?order_id=0&page_size=100").arg(gAppCurrentUserId()), delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

void FriendsListViewModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        beginResetModel();
        _dataList = handler->json().toMap().value(QStringLiteral("friends")).toList();
        // Sorted before the reset ends, so views never see the server's order; contacts that
        // compare equal keep it among themselves.
        std::stable_sort(_dataList.begin(), _dataList.end(), gAppLessByName);
        endResetModel();
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}
