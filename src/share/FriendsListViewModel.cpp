#include "FriendsListViewModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"

#include <algorithm>

FriendsListViewModel::FriendsListViewModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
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
        std::stable_sort(_dataList.begin(), _dataList.end(), gAppLessByName);
        endResetModel();
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

int FriendsListViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _dataList.size();
}

QVariant FriendsListViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _dataList.size())
        return {};
    const QVariantMap record = _dataList.at(index.row()).toMap();
    switch (role) {
    case ItemDataRole::RowMap:
        return record;
    case ItemDataRole::RowId:
        return record.value(QStringLiteral("id"));
    case Qt::DisplayRole:
        return record.value(QStringLiteral("name"));
    case Qt::DecorationRole: {
        const QPixmap photo = const_cast<FriendsListViewModel *>(this)->pixmapForUrl(
            1, record.value(QStringLiteral("id")).toString(), index, QSize(20, 20),
            record.value(QStringLiteral("photo")).toString(), true);
        return photo.isNull() ? gAppDefaultUserPixmap().scaled(20, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              : photo;
    }
    case Qt::ToolTipRole:
        return gAppToolTipFromPlainText(record.value(QStringLiteral("name")).toString());
    default:
        return {};
    }
}

bool FriendsListViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return AbstractHTTPRequestListModel::setData(index, value, role);
    _checkedList.set(index, value);
    emit dataChanged(index, index);
    emit checkedListChanged();
    return true;
}

Qt::ItemFlags FriendsListViewModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void FriendsListViewModel::clearChecked()
{
    _checkedList.clear();
    emit dataChanged(QModelIndex(), QModelIndex());
    emit checkedListChanged();
}
