/*
 * Fetches the circles of one type and serves them as flat list rows. Both load overloads end in
 * load(bool), which sends the request; requestDidFinishLoad then swaps the whole list inside a
 * model reset.
 */
#include "CircleListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"


CircleListModel::CircleListModel(int circleType, QObject *parent)
    : AbstractHTTPRequestListModel(parent)
    , _circleType(circleType)
{
}

void CircleListModel::load(int cachePolicy, bool append)
{
    // Kept in a member because the inherited load(bool) has no room for it; a later direct call of
    // that overload reuses the last policy given.
    _cachePolicy = cachePolicy;
    load(append);
}

void CircleListModel::load(bool append)
{
    if (isLoading())
        return;
    AbstractHTTPRequestListModel::load(append);
    const QString path = QStringLiteral("/pda/%1/circle?type=%2").arg(gAppCurrentUserId()).arg(_circleType);
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

int CircleListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : _circles.size();
}

QVariant CircleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _circles.size())
        return {};
    const QVariantMap circle = _circles.at(index.row()).toMap();
    switch (role) {
    case Qt::DisplayRole:
        return circle.value(QStringLiteral("name"));
    case Qt::ToolTipRole:
        // A server name is plain text: escaped, and the tool tip forced to rich text so the
        // escapes show as the characters they stand for.
        return gAppToolTipFromPlainText(circle.value(QStringLiteral("name")).toString());
    case ItemDataRole::RowId:
        return circle.value(QStringLiteral("id"));
    default:
        return {};
    }
}

void CircleListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        beginResetModel();
        // A reply without "circles" yields an empty list and so clears the rows.
        _circles = handler->json().toMap().value(QStringLiteral("circles")).toList();
        endResetModel();
    }
    // The base hears of the finish last, when the new rows are already in place.
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}
