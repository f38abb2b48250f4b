/*
 * Fetches a "users" array over HTTP and serves it as a flat, read-only list. load() does nothing
 * while a request runs; otherwise it sends one whose reply arrives in requestDidFinishLoad(),
 * which swaps in the new rows within a model reset. data(), idAt() and nameAt() read their fields
 * from the stored JSON maps at each call.
 */
#include "OrderByTimesListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"

OrderByTimesListModel::OrderByTimesListModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
}

void OrderByTimesListModel::load(int cachePolicy, bool append)
{
    // Stored before load(bool) checks for a running request, so a call that sends nothing still
    // sets the policy of the next request.
    _cachePolicy = cachePolicy;
    load(append);
}

void OrderByTimesListModel::load(bool append)
{
    if (isLoading())
        return;
    AbstractHTTPRequestListModel::load(append);
    auto *request = new HTTPRequest(QStringLiteral("/pda/%1/pc_received/show_time").arg(gAppCurrentUserId()),
                                    delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

int OrderByTimesListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : _rows.size();
}

QVariant OrderByTimesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const QVariantMap sharer = _rows.at(index.row()).toMap();
    switch (role) {
    case Qt::DisplayRole:
        return sharer.value(QStringLiteral("name"));
    case ItemDataRole::RowId:
        return sharer.value(QStringLiteral("id"));
    default:
        return {};
    }
}

QString OrderByTimesListModel::idAt(int row) const
{
    return _rows.value(row).toMap().value(QStringLiteral("id")).toString().trimmed();
}

QString OrderByTimesListModel::nameAt(int row) const
{
    return _rows.value(row).toMap().value(QStringLiteral("name")).toString().trimmed();
}

void OrderByTimesListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        beginResetModel();
        // A reply without "users" gives an empty list, so the old rows go in that case too.
        _rows = handler->json().toMap().value(QStringLiteral("users")).toList();
        endResetModel();
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}
