/*
 * Lists and searches one cloud folder over HTTP and turns the reply into rows. load(),
 * searchFiles() and locateFolder() build a path and go through send(), which cancels a running
 * request and tags the new one; requestDidFinishLoad() tells these replies from others by the tag,
 * refills the lists in a model reset and reports the parent folders. The circle and folder ids are
 * read when the path is built, so they must be set before the call. addItem() and removeItems()
 * edit the same lists without a request.
 */
#include "CloudResourceListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "SessionServices.h"
#include "ShareWindows.h"
#include "ShellHelpers.h"

namespace {

// Only kind 2 gets the circle paths and ids. Every other kind is listed and searched as the own
// disk, but data() answers CloudItemId for kinds 2 and 3 alone.
const int kOwnDisk = 3;
const int kCircleDisk = 2;

QString syncDiskId()
{
    const SessionServices *session = SessionServices::installed();
    return session ? session->syncDiskId() : QString();
}

} // namespace

CloudResourceListModel::CloudResourceListModel(int diskKind, QObject *parent)
    : CloudItemListModel(parent)
    , _diskKind(diskKind)
{
    gAppInitShareResources(); // the sync-disk picture
}

QString CloudResourceListModel::itemId(const QVariantMap &item) const
{
    return item.value(_diskKind == kCircleDisk ? QStringLiteral("id") : QStringLiteral("remote_id")).toString();
}

bool CloudResourceListModel::isSyncDisk(const QVariantMap &item) const
{
    // An empty id must not match: a record without "remote_id" reads as an empty string too and
    // would pass for the sync disk.
    const QString id = syncDiskId();
    return !id.isEmpty() && item.value(QStringLiteral("remote_id")).toString() == id;
}

QVariant CloudResourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QVariantMap item = itemAt(index.row());
    const bool isFolder = isFolderRow(index.row());
    switch (role) {
    case Qt::DecorationRole:
        return isFolder ? folderDecoration(isSyncDisk(item)) : fileDecoration(item, itemId(item), _circleId);
    case Qt::ToolTipRole:
        // Names come from other users: never read as markup.
        return gAppToolTipFromPlainText(toolTipText(item));
    case ItemDataRole::CloudItemId:
        if (_diskKind == kOwnDisk)
            return item.value(QStringLiteral("remote_id")).toString();
        if (_diskKind == kCircleDisk)
            return item.value(QStringLiteral("id")).toString();
        return {};
    default:
        return CloudItemListModel::data(index, role);
    }
}

QString CloudResourceListModel::listingPath() const
{
    if (_diskKind == kCircleDisk)
        return QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100&has_parent_folders=true")
            .arg(gAppCurrentUserId(), _circleId, _folderId);
    return QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=1&has_parent_folders=true").arg(gAppCurrentUserId(), _folderId);
}

void CloudResourceListModel::load(int cachePolicy, bool)
{
    send(listingPath(), ListTag, cachePolicy);
}

void CloudResourceListModel::load(bool append)
{
    load(0, append);
}

void CloudResourceListModel::searchFiles(const QString &key)
{
    // All values go in with one arg() call, so a "%20" in the encoded key is not taken for a place
    // marker, as it could be in a chain of calls. On the own disk, folder "-1" (the root) becomes
    // an empty folder_id.
    const QString path = _diskKind == kCircleDisk
        ? QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100&keyword=%4")
              .arg(gAppCurrentUserId(), _circleId, _folderId, key)
        : QStringLiteral("/pda/%1/my_disk/0/search?folder_id=%2&key=%3")
              .arg(gAppCurrentUserId(), _folderId == QLatin1String("-1") ? QString() : _folderId, key);
    send(path, SearchTag, 0);
}

void CloudResourceListModel::locateFolder()
{
    send(listingPath(), LocateTag, 0);
}

void CloudResourceListModel::send(const QString &path, Tag tag, int cachePolicy)
{
    // The newest navigation wins: the rows, the path the reply reports and the picker's
    // breadcrumb then all belong to the folder last asked for.
    if (isLoading())
        cancel();
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(int(tag));
    request->start();
}

void CloudResourceListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    if (!handler || !request->userInfo) {
        CloudItemListModel::requestDidFinishLoad(request);
        return;
    }
    const int tag = request->userInfo->info().toInt();
    if (tag != ListTag && tag != SearchTag && tag != LocateTag) {
        CloudItemListModel::requestDidFinishLoad(request);
        return;
    }
    const QVariantMap reply = handler->json().toMap();
    const bool ownDiskReply = reply.contains(QStringLiteral("my_disk"));
    // Chosen by the reply's shape, not by the disk kind: with a "my_disk" key the lists lie one
    // level down, else at the top.
    const QVariantMap listing = ownDiskReply ? reply.value(QStringLiteral("my_disk")).toMap() : reply;

    beginResetModel();
    setLists(listing.value(QStringLiteral("folders")).toList(), listing.value(QStringLiteral("files")).toList());
    if (ownDiskReply) {
        // The sync disk leads the own disk's folders, whatever its name.
        for (int i = 0; i < _folders.size(); ++i) {
            // move() keeps the other folders in name order: A, B, sync becomes sync, A, B. It must
            // follow setLists(), which sorts, and inside the reset it needs no row signals.
            if (isSyncDisk(_folders.at(i).toMap())) {
                _folders.move(i, 0);
                break;
            }
        }
    }
    endResetModel();

    // Sent after the reset has ended, so a receiver sees the new rows. A search reply does not
    // report a path.
    if (tag == ListTag || tag == LocateTag)
        emit locateFileFinished(listing.value(QStringLiteral("parent_folders")).toList());
    CloudItemListModel::requestDidFinishLoad(request);
}

void CloudResourceListModel::addItem(const QModelIndex &index)
{
    // Duplicates are found by comparing whole records, not ids.
    const QVariant item = index.data(ItemDataRole::RowMap);
    if (_files.contains(item) || _folders.contains(item))
        return;
    // Folder rows come before file rows. With 2 folders and 3 files, a new folder becomes row 2
    // and pushes the files down; a new file becomes row 5.
    if (index.data(ItemDataRole::CloudIsFolder).toBool()) {
        beginInsertRows(QModelIndex(), _folders.size(), _folders.size());
        _folders.append(item);
    } else {
        const int row = rowCount();
        beginInsertRows(QModelIndex(), row, row);
        _files.append(item);
    }
    endInsertRows();
}

void CloudResourceListModel::removeItems(const QModelIndexList &indexes)
{
    // The records are read before anything is removed, since each removal shifts the rows the
    // indexes point to. Removal then goes by value, and a record found in neither list is passed
    // over.
    QVariantList items;
    for (const QModelIndex &index : indexes)
        items.append(index.data(ItemDataRole::RowMap));
    beginResetModel();
    for (const QVariant &item : qAsConst(items)) {
        if (!item.isValid())
            continue;
        _folders.removeOne(item);
        _files.removeOne(item);
    }
    endResetModel();
}
