/*
 * Lists the subfolders of one folder of the user's disk, for a picker to walk through. load()
 * notes the folder in _loadKey and puts the same id on the request; the finish and fail callbacks
 * compare the two before they touch the rows or tell the listeners. An accepted reply goes through
 * takeFolders(), which orders the folders and replaces the rows, and data() serves them from
 * there.
 */
#include "CloudMoveFileModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "ShareWindows.h"
#include "ShellHelpers.h"
#include "User.h"

#include <QDebug>
#include <QPixmap>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("tag");
const QString kFolder = QStringLiteral("folder");
const QString kListingTag = QStringLiteral("0");
const QString kName = QStringLiteral("name");
const QString kRemoteId = QStringLiteral("remote_id");
const int kIconSide = 50;

// Empty when there is no current user. Both callers rule out an empty id before or while
// comparing, so a folder without a remote id is not taken for the sync disk.
QString syncDiskId()
{
    const User *user = gAppCurrentUser();
    return user ? user->syncDiskId() : QString();
}

} // namespace

CloudMoveFileModel::CloudMoveFileModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
    gAppInitShareResources(); // the sync-disk picture
}

void CloudMoveFileModel::load(int cachePolicy, bool append)
{
    // Stored first because load(bool) reads it while building the request; a later plain
    // load(append) reuses the last policy.
    _cachePolicy = cachePolicy;
    load(append);
}

void CloudMoveFileModel::load(bool append)
{
    // Asking again for the folder already on its way sends nothing, and the running request keeps
    // the cache policy it started with.
    if (isLoading() && _loadKey == _folderId)
        return;
    // The start of this request makes the base drop the one of another folder still under
    // way, without a word to the listeners: they only ever hear of the folder asked for last.
    _loadKey = _folderId;
    AbstractHTTPRequestListModel::load(append);
    auto *request = new HTTPRequest(
        QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=1").arg(gAppCurrentUserId(), _folderId), delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    // The folder id travels with the request because _folderId and _loadKey may name another
    // folder by the time the answer comes.
    request->userInfo = HTTPUserInfo::create(QVariantMap{{kTag, kListingTag}, {kFolder, _folderId}});
    request->start();
}

// Tells whether a reply belongs to the latest load(). If folder 5 is loaded and then folder 8,
// _loadKey is "8"; a late reply for 5 carries "5" and is turned away. A request without user info
// never matches.
bool CloudMoveFileModel::answersCurrentListing(const HTTPRequestSP &request) const
{
    if (!request->userInfo)
        return false;
    const QVariantMap tag = request->userInfo->info().toMap();
    return tag.value(kTag).toString() == kListingTag && tag.value(kFolder).toString() == _loadKey;
}

void CloudMoveFileModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (!answersCurrentListing(request)) {
        // Possible only for a reply that overtook the cancel of its request: its folder is no
        // longer the one shown, so neither its rows nor its end reach the listeners.
        qDebug() << "a listing of a folder no longer asked for is not shown";
        // Only a request the base still holds is ended, and as a cancel instead of a finish; for
        // an older one the base is left alone, so the newer request is not disturbed.
        if (request == currentRequest())
            AbstractHTTPRequestListModel::requestDidCancelLoad(request);
        return;
    }
    // The rows are replaced before the base hears of the finish, so a listener that reacts to it,
    // such as the dialog setting the current row, finds the new folders.
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data()))
        takeFolders(handler->json().toMap());
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

void CloudMoveFileModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (!answersCurrentListing(request)) {
        qDebug() << "a failed listing of a folder no longer asked for is not reported";
        if (request == currentRequest())
            AbstractHTTPRequestListModel::requestDidCancelLoad(request);
        return;
    }
    // The rows are not touched on failure: the previous folder's listing stays in the model.
    AbstractHTTPRequestListModel::requestDidFailLoad(request, error);
}

void CloudMoveFileModel::takeFolders(const QVariantMap &reply)
{
    // The files of the folder are never shown: the picker chooses folders.
    QVariantList folders = reply.value(QStringLiteral("my_disk")).toMap().value(QStringLiteral("folders")).toList();
    // Stable, so folders that compare equal keep the order of the reply.
    std::stable_sort(folders.begin(), folders.end(), gAppLessByName);
    const QString syncDisk = syncDiskId();
    const auto first = std::find_if(folders.begin(), folders.end(), [&](const QVariant &folder) {
        return !syncDisk.isEmpty() && folder.toMap().value(kRemoteId).toString() == syncDisk;
    });
    // Moves the sync disk to the front and shifts the folders before it down by one: A, B, S, T
    // becomes S, A, B, T. Swapping it with the first would give S, B, A, T and break the name
    // order.
    if (first != folders.end())
        std::rotate(folders.begin(), first, first + 1);

    // A reply without the expected keys converts to an empty list and so empties the view. The
    // reset also makes the views drop their current row and selection.
    beginResetModel();
    _folders = folders;
    endResetModel();
}

int CloudMoveFileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _folders.size();
}

QVariant CloudMoveFileModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the present list, as an index kept from a longer listing may lie
    // past its end.
    if (!index.isValid() || index.row() >= _folders.size())
        return {};
    const QVariantMap folder = _folders.at(index.row()).toMap();
    switch (role) {
    case Qt::DisplayRole:
        return folder.value(kName).toString();
    case Qt::DecorationRole: {
        const QString id = folder.value(kRemoteId).toString();
        const QPixmap icon = !id.isEmpty() && id == syncDiskId() ? QPixmap(QStringLiteral(":/images/sync/sync_disk.png"))
                                                                 : loadIconByFileExtension(3, QString(), true);
        return icon.scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio);
    }
    case Qt::ToolTipRole:
        // Folder names come from users: shown as plain text.
        return gAppToolTipFromPlainText(folder.value(kName).toString());
    case ItemDataRole::RowId:
        // The dialog appends this id to its path and asks for that folder next.
        return folder.value(kRemoteId).toString();
    case ItemDataRole::RowMap:
        return folder;
    default:
        return {};
    }
}
