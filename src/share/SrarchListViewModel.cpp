#include "SrarchListViewModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"

namespace {
QPixmap scaledTo20(const QPixmap &pixmap)
{
    return pixmap.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
}

SrarchListViewModel::SrarchListViewModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
}

void SrarchListViewModel::clear()
{
    beginResetModel();
    _dataList.clear();
    endResetModel();
}

void SrarchListViewModel::searchContacts(int type, const QString &key)
{
    // Only the newest search may fill the rows.
    if (isLoading())
        cancel();
    _searchType = type;
    const QString path = QStringLiteral("/pda/%1/contact/search?key=%2&order_id=0&page_size=100&type=%3")
                             .arg(gAppCurrentUserId(), key)
                             .arg(type);
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(4);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

void SrarchListViewModel::load(bool) {}

void SrarchListViewModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        const QVariantMap reply = handler->json().toMap();
        beginResetModel();
        if (_searchType == 0) {
            // The user never finds himself.
            const QString ownId = gAppCurrentUserId();
            for (const QVariant &contact : reply.value(QStringLiteral("contacts")).toList()) {
                if (contact.toMap().value(QStringLiteral("id")).toString() != ownId)
                    _dataList.append(contact);
            }
        } else if (_searchType == 1) {
            _dataList = reply.value(QStringLiteral("orgs")).toList();
        }
        endResetModel();
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

int SrarchListViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _dataList.size();
}

QVariant SrarchListViewModel::data(const QModelIndex &index, int role) const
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
    case Qt::DecorationRole:
        if (_searchType == 0) {
            const QPixmap photo = const_cast<SrarchListViewModel *>(this)->pixmapForUrl(
                1, record.value(QStringLiteral("id")).toString(), index, QSize(20, 20),
                record.value(QStringLiteral("photo")).toString(), true);
            return photo.isNull() ? scaledTo20(gAppDefaultUserPixmap()) : photo;
        }
        if (_searchType == 1)
            return scaledTo20(gAppDefaultGroupPixmap());
        return {};
    case Qt::ToolTipRole:
        if (_noToolTips)
            return {};
        return gAppToolTipFromPlainText(record.value(QStringLiteral("name")).toString());
    default:
        return {};
    }
}

bool SrarchListViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return AbstractHTTPRequestListModel::setData(index, value, role);
    _checkedList.set(index, value);
    emit dataChanged(index, index);
    emit checkedListChanged();
    return true;
}

Qt::ItemFlags SrarchListViewModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void SrarchListViewModel::clearChecked()
{
    _checkedList.clear();
    emit dataChanged(QModelIndex(), QModelIndex());
    emit checkedListChanged();
}
