/*
 * Searches contacts by key and turns the reply into picker rows of people or departments.
 * searchContacts keeps the type in _searchType; requestDidFinishLoad uses it to choose the list in
 * the reply, and data to choose the picture. It therefore has to describe the request under way,
 * which holds because an unfinished search is cancelled before the type changes.
 */
#include "SrarchListViewModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "JSONResponseHandler.h"
#include "PickerRecords.h"

SrarchListViewModel::SrarchListViewModel(QObject *parent)
    : PickerListModel(parent)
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
    // One arg() for all three: a second one would take a "%1"… of the encoded keyword for its own.
    const QString path = QStringLiteral("/pda/%1/contact/search?key=%2&order_id=0&page_size=100&type=%3")
                             .arg(gAppCurrentUserId(), key, QString::number(type));
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(4);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

// A plain load carries neither a key nor a type, so it sends nothing.
void SrarchListViewModel::load(bool) {}

void SrarchListViewModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        const QVariantMap reply = handler->json().toMap();
        beginResetModel();
        // A type other than 0 or 1 takes nothing from the reply and leaves the rows as they were.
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

QVariant SrarchListViewModel::data(const QModelIndex &index, int role) const
{
    // People show as in every picker; departments show the group picture.
    if (role == Qt::DecorationRole && _searchType != 0) {
        // Only a real row of a department search gets the group picture; other indexes and types
        // get none.
        if (_searchType == 1 && isRow(index))
            return pickerIcon(gAppDefaultGroupPixmap());
        return {};
    }
    // Stops here so that PickerListModel is not asked for a tool tip.
    if (role == Qt::ToolTipRole && _noToolTips)
        return {};
    return PickerListModel::data(index, role);
}
