/*
 * Lists one folder level of a chat attachment from the server and supplies the row data that
 * differs from the base list. load turns the folder id, descriptor and message record into a
 * request path; the reply replaces the rows in requestDidFinishLoad, and data reads them from
 * there. The folder id and message record must therefore be set before load.
 */
#include "ViewChatFileModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "ChatAttachmentInfo.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "ShellHelpers.h"

namespace {

// Put on the request in load and compared on its reply, so that only a listing's reply replaces
// the rows.
const int kListingTag = 0;

} // namespace

ViewChatFileModel::ViewChatFileModel(QStringList descriptor, QObject *parent)
    : CloudItemListModel(parent)
    , _descriptor(std::move(descriptor))
{
}

// The presence of "remote_id" decides, not its content: with "remote_id" 7 and "id" 3 the result
// is "7".
QString ViewChatFileModel::itemId(const QVariantMap &item)
{
    const QString remoteId = QStringLiteral("remote_id");
    return (item.contains(remoteId) ? item.value(remoteId) : item.value(QStringLiteral("id"))).toString();
}

// The group test comes first, so a folder the user sent to a group is still listed from its
// circle. For user 5, owner 9 and folder 12 outside a group the path begins
// "/pda/5/received/9/folder/12"; were the owner also 5, it would begin "/pda/5/my_disk/12".
QString ViewChatFileModel::listingPath() const
{
    const QString user = gAppCurrentUserId();
    if (_messageRecord.value(QStringLiteral("is_from_group")).toBool())
        return QStringLiteral("/pda/%1/circle/%2/folder/%3?get_type=1&order_id=-1&page_size=100")
            .arg(user, descriptorField(FieldCircleId), _folderId);
    const QString owner = descriptorField(FieldOwnerId);
    if (owner == user)
        return QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=1").arg(user, _folderId);
    return QStringLiteral("/pda/%1/received/%2/folder/%3?get_type=2&order_id=-1&page_size=100")
        .arg(user, owner, _folderId);
}

void ViewChatFileModel::load(int cachePolicy, bool append)
{
    if (isLoading())
        return;
    CloudItemListModel::load(append);
    auto *request = new HTTPRequest(listingPath(), delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(kListingTag);
    request->start();
}

void ViewChatFileModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    if (handler && request->userInfo && request->userInfo->info().toInt() == kListingTag) {
        // The old rows go in a reset of their own, so the new ones can be announced as an
        // insertion into an empty model.
        beginResetModel();
        _folders.clear();
        _files.clear();
        endResetModel();
        const QVariantMap reply = handler->json().toMap();
        const QString myDisk = QStringLiteral("my_disk");
        // A circle's listing never reads "my_disk", whatever the reply holds.
        const QVariantMap entries = descriptorField(FieldCircleId).isEmpty() && reply.contains(myDisk)
            ? reply.value(myDisk).toMap()
            : reply;
        const QVariantList folders = entries.value(QStringLiteral("folders")).toList();
        const QVariantList files = entries.value(QStringLiteral("files")).toList();
        // Two folders and three files are inserted as rows 0 to 4. With both lists empty the last
        // row would be -1, an invalid range, so an empty folder skips the insertion.
        if (!folders.isEmpty() || !files.isEmpty()) {
            beginInsertRows(QModelIndex(), 0, folders.size() + files.size() - 1);
            setLists(folders, files);
            endInsertRows();
        }
    }
    // Called last and for every reply, so whatever the base class announces finds the new rows in
    // place.
    CloudItemListModel::requestDidFinishLoad(request);
}

QVariant ViewChatFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QVariantMap item = itemAt(index.row());
    switch (role) {
    case Qt::DecorationRole:
        if (isFolderRow(index.row()))
            return folderDecoration();
        return fileDecoration(item, itemId(item), descriptorField(FieldCircleId));
    case ItemDataRole::CloudItemId:
        return itemId(item);
    case ItemDataRole::CloudToolTip:
        // Names come from other users: never taken as markup.
        return gAppToolTipFromPlainText(toolTipText(item));
    default:
        return CloudItemListModel::data(index, role);
    }
}
