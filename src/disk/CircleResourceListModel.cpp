#include "CircleResourceListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "GetFileThumb.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "ShellHelpers.h"

#include <algorithm>
#include <utility>

namespace {

const QString kFolders = QStringLiteral("folders");
const QString kFiles = QStringLiteral("files");
const QString kName = QStringLiteral("name");
const QString kExtension = QStringLiteral("ext_type");
const QString kUpdateTime = QStringLiteral("update_timestamp");
const QString kTime = QStringLiteral("time");
const int kFixedFolderIconSide = 50;

QString recordId(const QVariantMap &record, bool myDisk)
{
    return record.value(myDisk ? QStringLiteral("remote_id") : QStringLiteral("id")).toString();
}

// The modification time text the server gave: "update_timestamp", else "time"; none without
// either key (an empty value still counts).
QVariant modifiedTimeOf(const QVariantMap &record)
{
    if (record.contains(kUpdateTime))
        return record.value(kUpdateTime).toString();
    if (record.contains(kTime))
        return record.value(kTime).toString();
    return {};
}

QVariantList sortedByName(QVariantList records)
{
    std::sort(records.begin(), records.end(), gAppLessByName);
    return records;
}

} // namespace

CircleResourceListModel::CircleResourceListModel(bool fixedFolderIcon, QObject *parent)
    : AbstractHTTPRequestListModel(parent)
    , _fixedFolderIcon(fixedFolderIcon)
    , _imageExtensions{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("bmp"),
                       QStringLiteral("ioc"), QStringLiteral("jpeg"), QStringLiteral("gif")}
{
}

void CircleResourceListModel::setFoldersOnly(bool foldersOnly)
{
    if (foldersOnly == _foldersOnly)
        return;
    // The row count follows the flag, so the views are told.
    beginResetModel();
    _foldersOnly = foldersOnly;
    endResetModel();
}

void CircleResourceListModel::clear()
{
    beginResetModel();
    _folders.clear();
    _files.clear();
    endResetModel();
}

void CircleResourceListModel::load(int cachePolicy, bool append)
{
    _cachePolicy = cachePolicy;
    load(append);
}

void CircleResourceListModel::load(bool append)
{
    QString orderId = QStringLiteral("-1");
    if (append) {
        if (_listing.nextOrderId.isEmpty())
            return;
        orderId = std::exchange(_listing.nextOrderId, QString());
        _listing.lastOrderId = orderId;
    } else {
        const ListingKey key = currentKey();
        if (isLoading() && _listing.key == key)
            return;
        // A listing of another folder still under way is dropped with its pages: the start of
        // this request makes the base cancel the request it followed, and the serial tells any
        // late answer apart.
        const int serial = _listing.serial + 1;
        _listing = Listing();
        _listing.key = key;
        _listing.serial = serial;
    }
    AbstractHTTPRequestListModel::load(append);
    auto *request = new HTTPRequest(listingPath(orderId), delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(_listing.serial);
    request->start();
}

QString CircleResourceListModel::listingPath(const QString &orderId) const
{
    const ListingKey &key = _listing.key;
    if (key.myDisk)
        return QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(gAppCurrentUserId(), key.folderId);
    return QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=%4&page_size=100")
        .arg(gAppCurrentUserId(), key.circleId, key.folderId, orderId);
}

bool CircleResourceListModel::belongsToCurrentListing(const HTTPRequestSP &request) const
{
    return request->userInfo && request->userInfo->info().toInt() == _listing.serial;
}

void CircleResourceListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (!belongsToCurrentListing(request)) {
        // The answer of a listing that another one replaced (possible only when the newer one
        // was answered from the cache, without a start): its rows are not shown, and the base
        // stops following it as if it had been cancelled.
        if (request == currentRequest())
            AbstractHTTPRequestListModel::requestDidCancelLoad(request);
        return;
    }
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        if (takePage(handler->json().toMap())) {
            // No word to the listeners between pages: the rows change once, after the last.
            load(true);
            return;
        }
        finishListing();
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

void CircleResourceListModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (!belongsToCurrentListing(request)) {
        if (request == currentRequest())
            AbstractHTTPRequestListModel::requestDidCancelLoad(request);
        return;
    }
    // The pages gathered so far are dropped; the rows shown stay as they were.
    _listing.folders.clear();
    _listing.files.clear();
    _listing.nextOrderId.clear();
    AbstractHTTPRequestListModel::requestDidFailLoad(request, error);
}

bool CircleResourceListModel::takePage(const QVariantMap &reply)
{
    const bool myDisk = _listing.key.myDisk;
    const QVariantMap entries = myDisk ? reply.value(QStringLiteral("my_disk")).toMap() : reply;
    const QVariantList folders = entries.value(kFolders).toList();
    const QVariantList files = entries.value(kFiles).toList();
    if (!myDisk)
        _listing.parentPermissions = reply.value(QStringLiteral("parent_permissions")).toList();
    _listing.folders += folders;
    _listing.files += files;

    if (!reply.value(QStringLiteral("has_next_page")).toBool())
        return false;
    // Folders come before files: once files arrive, a folder list has all of its rows.
    if (_foldersOnly && !_listing.files.isEmpty())
        return false;
    const QVariantList &lastKind = files.isEmpty() ? folders : files;
    if (lastKind.isEmpty())
        return false;
    // The next page begins after the last entry of this one; an empty id or one asked for
    // already would only bring this page again.
    const QString orderId = recordId(lastKind.constLast().toMap(), myDisk);
    if (orderId.isEmpty() || orderId == _listing.lastOrderId)
        return false;
    _listing.nextOrderId = orderId;
    return true;
}

void CircleResourceListModel::finishListing()
{
    const QVariantList folders = sortedByName(std::exchange(_listing.folders, QVariantList()));
    const QVariantList files = sortedByName(std::exchange(_listing.files, QVariantList()));
    beginResetModel();
    _folders = folders;
    if (!_listing.key.myDisk)
        _parentPermissions = _listing.parentPermissions;
    // A folder picker's circle listing leaves the file rows as they were.
    if (_listing.key.myDisk || !_foldersOnly)
        _files = files;
    endResetModel();
}

int CircleResourceListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return _foldersOnly ? _folders.size() : _folders.size() + _files.size();
}

QVariantMap CircleResourceListModel::recordAt(int row, bool *isFolder) const
{
    *isFolder = row >= 0 && row < _folders.size();
    if (*isFolder)
        return _folders.at(row).toMap();
    const int fileRow = row - _folders.size();
    if (_foldersOnly || fileRow < 0 || fileRow >= _files.size())
        return {};
    return _files.at(fileRow).toMap();
}

QString CircleResourceListModel::idOf(const QVariantMap &record) const
{
    return recordId(record, _myDisk);
}

QVariant CircleResourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    bool isFolder = false;
    const QVariantMap record = recordAt(index.row(), &isFolder);
    switch (role) {
    case Qt::DisplayRole: {
        if (isFolder)
            return record.value(kName);
        const QString extension = record.value(kExtension).toString();
        QString shown = QStringLiteral("  ") + record.value(kName).toString().section(QLatin1Char('/'), -1);
        if (!extension.isEmpty())
            shown += QLatin1Char('.') + extension;
        return shown;
    }
    case Qt::DecorationRole:
        return decorationOf(record, isFolder);
    case Qt::ToolTipRole:
        return toolTipOf(record);
    case ItemDataRole::CloudItemId:
        return idOf(record);
    case ItemDataRole::CloudIsFolder:
        return isFolder;
    case ItemDataRole::CloudSize:
        return record.value(QStringLiteral("size")).toLongLong();
    case ItemDataRole::CloudChecksum:
        return record.value(QStringLiteral("file_md5")).toString();
    case ItemDataRole::CloudVersion:
        return isFolder ? QVariant() : QVariant(record.value(QStringLiteral("file_version")).toUInt());
    case ItemDataRole::CloudPermissions:
        return record.value(QStringLiteral("permission_arr")).toList();
    case ItemDataRole::CloudModifiedTime:
        return modifiedTimeOf(record);
    default:
        return {};
    }
}

QVariant CircleResourceListModel::decorationOf(const QVariantMap &record, bool isFolder) const
{
    if (isFolder) {
        const QPixmap icon = loadIconByFileExtension(_iconSize, QString(), true);
        if (!_fixedFolderIcon)
            return icon;
        return icon.scaled(kFixedFolderIconSide, kFixedFolderIconSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    const QString extension = record.value(kExtension).toString();
    if (_imageExtensions.contains(extension)) {
        const QPixmap thumbnail = thumbnailOrFetch(idOf(record));
        if (!thumbnail.isNull())
            return thumbnail;
    }
    // The type icon stands until the thumbnail arrives.
    return loadIconByFileExtension(_iconSize, extension, false);
}

QPixmap CircleResourceListModel::thumbnailOrFetch(const QString &id) const
{
    const auto stored = _thumbnails.constFind(id);
    if (stored != _thumbnails.constEnd())
        return *stored;
    if (id.isEmpty() || _loadingIds.contains(id))
        return QPixmap();
    tag_SELECTEDITEM item;
    item.id = id;
    // The fetcher deletes itself after its one download, delivered or not. Its start is
    // announced inside requestThumb(), so the id is among the loading ids before this paint
    // ends and a second view painting the same file starts nothing.
    auto *fetcher = new GetFileThumb(item);
    connect(fetcher, &GetFileThumb::downloadFinished, this, &CircleResourceListModel::updateFileThumb);
    connect(fetcher, &GetFileThumb::startDownloadThumb, this, &CircleResourceListModel::loadingThumb);
    fetcher->requestThumb(_circleId);
    return QPixmap();
}

QString CircleResourceListModel::toolTipOf(const QVariantMap &record)
{
    const QString name = record.value(kName).toString();
    const QString extension = record.value(kExtension).toString();
    QString text = extension.isEmpty()
        ? QStringLiteral("名称：%1\n").arg(name)
        : QStringLiteral("名称：%1.%2\n大小：%3\n")
              .arg(name, extension, gAppFormatFileSize(record.value(QStringLiteral("size")).toLongLong(), true, 2));
    const QVariant modified = modifiedTimeOf(record);
    if (modified.isValid())
        text += QStringLiteral("修改日期：%1").arg(modified.toString());
    // Names come from the server: escaped, and the tip forced to rich text.
    return gAppToolTipFromPlainText(text);
}

void CircleResourceListModel::updateFileThumb(const tag_SELECTEDITEM &item)
{
    _loadingIds.removeAll(item.id);
    _thumbnails.insert(item.id, item.thumbnail);
    // Only file rows carry thumbnails; without any there is no range to repaint.
    const int firstFileRow = _folders.size();
    if (rowCount() > firstFileRow)
        emit dataChanged(index(firstFileRow), index(rowCount() - 1));
}

void CircleResourceListModel::loadingThumb(const QString &id)
{
    _loadingIds.append(id);
}
