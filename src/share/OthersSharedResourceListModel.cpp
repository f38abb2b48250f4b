/*
 * Lists the folders and files of one sharer's folder and keeps track of the rows the user has
 * checked. load() copies the sharer and folder set last into _loadKey and also tags the request
 * with them; when a reply or an error comes back, that tag is compared with _loadKey. A match goes
 * on to takeRows() or to the base's error handling, while anything else is dropped without
 * touching the rows. Replacing or clearing the rows empties the checked list in the same model
 * reset.
 */
#include "OthersSharedResourceListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"

#include <QDebug>

namespace {

const QString kName = QStringLiteral("name");
const QString kExtension = QStringLiteral("ext_type");
const QString kId = QStringLiteral("id");
const QString kUpdateTime = QStringLiteral("update_timestamp");
const QString kTime = QStringLiteral("time");
const QString kSharer = QStringLiteral("sharer");
const QString kFolder = QStringLiteral("folder");

} // namespace

OthersSharedResourceListModel::OthersSharedResourceListModel(QObject *parent)
    : SharedResourceListModel(kId, parent)
{
}

void OthersSharedResourceListModel::clear()
{
    beginResetModel();
    setRows({}, {});
    // The list holds plain model indexes, which a reset makes invalid, so it has to be emptied
    // together with the rows.
    _checkedList.clear();
    endResetModel();
}

void OthersSharedResourceListModel::load(int cachePolicy, bool append)
{
    _cachePolicy = cachePolicy;
    load(append);
}

void OthersSharedResourceListModel::load(bool append)
{
    // One copy of the sharer and folder serves for the comparison, the address and the tag.
    // Setters called while the request runs therefore affect only the next load().
    const ListingKey key{_sharerId, _folderId};
    // Both parts must match: with folder "-1" of a sharer loading, a second load() of it stops
    // here, but a load() of folder "7" of the same sharer goes on.
    if (isLoading() && key == _loadKey)
        return;
    // The start of this request makes the base drop a listing of another sharer or folder
    // still under way, without a word to the listeners.
    _loadKey = key;
    AbstractHTTPRequestListModel::load(append);
    auto *request = new HTTPRequest(QStringLiteral("/pda/%1/received/%2/folder/%3?get_type=2&order_id=-1&page_size=100")
                                        .arg(gAppCurrentUserId(), key.sharerId, key.folderId),
                                    delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    // The tag travels with the request, so its reply can be matched to a listing even after
    // _loadKey has moved on.
    request->userInfo = HTTPUserInfo::create(QVariantMap{{kSharer, key.sharerId}, {kFolder, key.folderId}});
    request->start();
}

bool OthersSharedResourceListModel::answersCurrentListing(const HTTPRequestSP &request) const
{
    // A request without a tag cannot be matched to a listing and counts as outdated.
    if (!request->userInfo)
        return false;
    const QVariantMap tag = request->userInfo->info().toMap();
    return ListingKey{tag.value(kSharer).toString(), tag.value(kFolder).toString()} == _loadKey;
}

void OthersSharedResourceListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (!answersCurrentListing(request)) {
        // Possible only for a reply that overtook the cancel of its request: another sharer's
        // or folder's items must not show under the one asked for now.
        qDebug() << "a listing of a sharer's folder no longer asked for is not shown";
        // An outdated request that is still the base's current one is ended as cancelled, neither
        // finished nor failed. If a newer request has taken its place, the base is not called, so
        // that the newer one is left alone.
        if (request == currentRequest())
            AbstractHTTPRequestListModel::requestDidCancelLoad(request);
        return;
    }
    // With a handler of another type the rows stay as they are, but the base still learns that the
    // load has finished.
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        takeRows(handler->json().toMap());
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

// Uses the same check as a finished reply: the error of a dropped listing would otherwise be
// reported as a failure of the one asked for now.
void OthersSharedResourceListModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (!answersCurrentListing(request)) {
        qDebug() << "a failed listing of a sharer's folder no longer asked for is not reported";
        if (request == currentRequest())
            AbstractHTTPRequestListModel::requestDidCancelLoad(request);
        return;
    }
    AbstractHTTPRequestListModel::requestDidFailLoad(request, error);
}

void OthersSharedResourceListModel::takeRows(const QVariantMap &reply)
{
    // The rows and the checked list change inside one reset, so whoever reacts to its end sees
    // both in their new state.
    beginResetModel();
    setRows(reply.value(QStringLiteral("folders")).toList(), reply.value(QStringLiteral("files")).toList());
    // The rows checked before belong to the listing just replaced; nobody is told.
    _checkedList.clear();
    endResetModel();
}

QString OthersSharedResourceListModel::displayOf(const QVariantMap &record)
{
    const QString extension = record.value(kExtension).toString();
    const QString name = record.value(kName).toString();
    // The name "report" with the extension "docx" becomes "report.docx" after two leading blanks;
    // without an extension the bare name is returned, with no blanks. All parts go into a single
    // arg() call, so a "%2" inside a file name is not taken for a placeholder.
    return extension.isEmpty() ? name : QStringLiteral("%1%2.%3").arg(QStringLiteral("  "), name, extension);
}

QVariant OthersSharedResourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    bool isFolder = false;
    const QVariantMap record = recordAt(index.row(), &isFolder);
    switch (role) {
    case Qt::DisplayRole:
    case ItemDataRole::SharerName: // the display text again
        return displayOf(record);
    case Qt::DecorationRole:
        return decorationOf(record, isFolder);
    case Qt::ToolTipRole:
        return toolTipOf(record, isFolder);
    case ItemDataRole::CloudItemId:
        return record.value(kId).toString();
    case ItemDataRole::CloudIsFolder:
        return isFolder;
    case ItemDataRole::SharedDiskType:
        return record.value(QStringLiteral("disk_type"));
    case ItemDataRole::CloudSize:
        // A record without a size reads as 0.
        return record.value(QStringLiteral("size")).toLongLong();
    case ItemDataRole::CloudModifiedTime:
        return record.value(kUpdateTime).toString();
    default:
        return {};
    }
}

QString OthersSharedResourceListModel::toolTipOf(const QVariantMap &record, bool isFolder)
{
    const QString name = record.value(kName).toString();
    QString text = isFolder ? QStringLiteral("名称：%1").arg(name)
                            : QStringLiteral("名称：%1.%2\n大小：%3")
                                  .arg(name, record.value(kExtension).toString(),
                                       gAppFormatFileSize(record.value(QStringLiteral("size")).toLongLong(), true, 2));
    // "update_timestamp" wins whenever the key is present, even with an empty value; "time" is
    // used only when that key is missing, and with neither the date line is left out.
    if (record.contains(kUpdateTime))
        text += QStringLiteral("\n修改日期：%1").arg(record.value(kUpdateTime).toString());
    else if (record.contains(kTime))
        text += QStringLiteral("\n修改日期：%1").arg(record.value(kTime).toString());
    // Names come from users: shown as they are, never as markup.
    return gAppToolTipFromPlainText(text);
}

bool OthersSharedResourceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // For other roles the base implementation stores nothing and returns false.
    if (role != Qt::CheckStateRole)
        return QAbstractItemModel::setData(index, value, role);
    // Only Qt::Checked adds the row; unchecked, partially checked and a value that is not a number
    // all take it out.
    if (value.toInt() == Qt::Checked)
        _checkedList.append(index);
    else
        _checkedList.removeOne(index);
    // Both signals are sent for each check-state call, even when there was nothing to remove.
    emit dataChanged(index, index);
    emit checkedListChanged();
    return true;
}

Qt::ItemFlags OthersSharedResourceListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}
