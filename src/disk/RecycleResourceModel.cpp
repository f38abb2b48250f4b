/*
 * Lists the user's disks or the contents of one disk's recycle bin over HTTP, and sends the
 * operations on a bin. load() picks the mode and the path; send() tags the request, and the finish
 * and fail slots use that tag to decide what the answer means. Listings replace rows inside a
 * model reset, while operations leave the rows alone and report through recycleOperation(), so a
 * caller that wants fresh rows loads again. restoreItem() and deleteItems() use the disk id that
 * load() stored, so a bin has to be loaded before them.
 */
#include "RecycleResourceModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "FormatHelpers.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "HTTPRequestQueue.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "ShellHelpers.h"

#include <algorithm>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

RecycleResourceModel::RecycleResourceModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
    , _operations(std::make_unique<HTTPRequestDelegate>())
{
    // Answers to operations arrive in the same two slots as answers to listings; the tag tells
    // them apart.
    connect(_operations.get(), &HTTPRequestDelegate::requestDidFinishLoad, this,
            &RecycleResourceModel::requestDidFinishLoad);
    connect(_operations.get(), &HTTPRequestDelegate::requestDidFailLoad, this,
            &RecycleResourceModel::requestDidFailLoad);
}

RecycleResourceModel::~RecycleResourceModel()
{
    // Cut off first, so that nothing emitted during the cancelling reaches a model being
    // destroyed. The cancelling belongs in this body because _operations still exists here;
    // members are destroyed after it.
    _operations->disconnect(this);
    HTTPRequestQueue::sharedInstance()->cancelRequestsOfDelegate(_operations.get());
}

void RecycleResourceModel::load(int cachePolicy, const QString &diskId, const QString &diskKind)
{
    const QString user = gAppCurrentUserId();
    // The mode switches before the reply arrives: rowCount() at once counts what is held for the
    // new mode, which may be rows of an earlier load.
    if (diskId.isEmpty() && diskKind.isEmpty()) {
        setOneDisk(false);
        send(ListDisks, QStringLiteral("/pda/%1/recycle/workspace").arg(user), gHTTPMethodGet, cachePolicy);
        return;
    }
    _diskKind = diskKind;
    _diskId = diskId;
    setOneDisk(true);
    // For user u1, disk 7 and kind dept_disk the path is /pda/u1/recycle/7?disk_type=1.
    send(ListBin, QStringLiteral("/pda/%1/recycle/%2?disk_type=%3").arg(user, diskId).arg(diskTypeNumber(diskKind)),
         gHTTPMethodGet, cachePolicy);
}

// The row count follows the mode, so a change of mode is a reset for the attached views.
void RecycleResourceModel::setOneDisk(bool oneDisk)
{
    if (_oneDisk == oneDisk)
        return;
    beginResetModel();
    _oneDisk = oneDisk;
    endResetModel();
}

int RecycleResourceModel::diskTypeNumber(const QString &diskKind)
{
    if (diskKind == QLatin1String("dept_disk"))
        return 1;
    if (diskKind == QLatin1String("lisan_disk"))
        return 2;
    return 0; // "my_disk" and anything unknown
}

// The mode and the stored disk id stay, so a restore or delete after clear() still addresses the
// same disk.
void RecycleResourceModel::clear()
{
    beginResetModel();
    _disks.clear();
    _folders.clear();
    _files.clear();
    endResetModel();
}

void RecycleResourceModel::insertDiskRows()
{
    if (showsDisks() && !_disks.isEmpty())
        emit diskRowsReady();
}

// With 2 folders and 3 files, row 3 is the file at index 1. Row 5 asks for the file at index 3,
// where value() gives an empty map while at() would assert; a negative row is turned away first
// because at() does not accept it.
QVariantMap RecycleResourceModel::itemAt(const int &row) const
{
    if (row < 0)
        return {};
    if (row < _folders.size())
        return _folders.at(row).toMap();
    return _files.value(row - _folders.size()).toMap();
}

void RecycleResourceModel::clearRecycleBin(const QString &diskId)
{
    send(EmptyBin, QStringLiteral("/pda/%1/recycle/delete/%2").arg(gAppCurrentUserId(), diskId), gHTTPMethodDelete, 0);
}

void RecycleResourceModel::restoreItem(const QString &itemId)
{
    send(Restore, QStringLiteral("/pda/%1/recycle/%2/%3").arg(gAppCurrentUserId(), _diskId, itemId), gHTTPMethodPut, 0);
}

// One request covers all the items: ids 12 and 15 end the path as 12_15.
void RecycleResourceModel::deleteItems(const QStringList &itemIds)
{
    send(DeleteItems,
         QStringLiteral("/pda/%1/recycle/delete/%2/%3").arg(gAppCurrentUserId(), _diskId, itemIds.join(QLatin1Char('_'))),
         gHTTPMethodDelete, 0);
}

void RecycleResourceModel::send(Tag tag, const QString &path, const QString &verb, int cachePolicy)
{
    // Listings go through the base class's delegate and operations through _operations, so an
    // operation does not cut off a listing in progress. The tag travels as decimal text, "3" for
    // Restore, and tagOf() turns it back into a number.
    const bool listing = tag == ListDisks || tag == ListBin;
    auto *request = new HTTPRequest(path, listing ? delegate() : _operations.get());
    request->setMethod(verb);
    if (!listing)
        request->setBody(QByteArray());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(QString::number(tag));
    request->start();
}

int RecycleResourceModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is itself a row, and rows have no children.
    if (parent.isValid())
        return 0;
    return _oneDisk ? _folders.size() + _files.size() : _disks.size();
}

int RecycleResourceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant RecycleResourceModel::data(const QModelIndex &index, int role) const
{
    // Disk rows are drawn by the view's header widgets.
    if (!_oneDisk || !index.isValid() || index.row() >= _folders.size() + _files.size())
        return {};
    const bool folder = index.row() < _folders.size();
    const QVariantMap item = itemAt(index.row());
    const QString name = item.value(key("name")).toString();
    const QString extension = item.value(key("ext_type")).toString();
    switch (role) {
    case Qt::DisplayRole:
    case ItemDataRole::RecycleDisplay:
        // A name "report" with extension "pdf" gives "  report.pdf". Both markers are replaced in
        // one pass, so a name that contains %2 is shown unchanged.
        return extension.isEmpty() ? name : QStringLiteral("  %1.%2").arg(name, extension);
    case Qt::DecorationRole:
        return loadIconByFileExtension(_iconSize, folder ? QString() : extension, folder);
    case Qt::ToolTipRole: {
        QString tip = folder ? QStringLiteral("名称：%1").arg(name)
                             : QStringLiteral("名称：%1.%2\n大小：%3")
                                   .arg(name, extension,
                                        gAppFormatFileSize(item.value(key("size")).toLongLong(), true, 2));
        // The key decides, not its value: an empty time still gives the line.
        if (item.contains(key("update_timestamp")))
            tip += QStringLiteral("\n修改日期：%1").arg(item.value(key("update_timestamp")).toString());
        else if (item.contains(key("time")))
            tip += QStringLiteral("\n修改日期：%1").arg(item.value(key("time")).toString());
        // Names are the server's plain text: escaped, and the tip forced to rich text.
        return gAppToolTipFromPlainText(tip);
    }
    case ItemDataRole::CloudItemId:
        return item.value(key("id"));
    case ItemDataRole::CloudIsFolder:
        return folder;
    case ItemDataRole::CloudSize:
        return item.value(key("size")).toLongLong();
    case ItemDataRole::CloudOwnerName:
        return item.value(key("owner_name")).toString();
    case ItemDataRole::CloudLastEditor:
        return item.value(key("last_editor")).toString();
    case ItemDataRole::CloudModifiedTime:
    case ItemDataRole::CloudUpdatedTime:
        return item.value(key("update_timestamp")).toString();
    case ItemDataRole::CloudCreatedTime:
        return item.value(key("created_timestamp")).toString();
    default:
        return {};
    }
}

int RecycleResourceModel::tagOf(const HTTPRequestSP &request)
{
    // No tag has the value -1, so a request without user info ends in the default branch of the
    // switches.
    return request->userInfo ? request->userInfo->info().toInt() : -1;
}

void RecycleResourceModel::replaceDisks(const QVariantList &disks)
{
    beginResetModel();
    _disks = disks;
    endResetModel();
}

// An item whose type is not exactly "folder", a missing type included, counts as a file. Sorting
// happens inside the reset, so views do not read rows that are still moving.
void RecycleResourceModel::replaceItems(const QVariantList &items)
{
    beginResetModel();
    _folders.clear();
    _files.clear();
    for (const QVariant &item : items) {
        if (item.toMap().value(key("type")).toString() == QLatin1String("folder"))
            _folders.append(item);
        else
            _files.append(item);
    }
    std::sort(_folders.begin(), _folders.end(), gAppLessByName);
    std::sort(_files.begin(), _files.end(), gAppLessByName);
    endResetModel();
}

void RecycleResourceModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    // Without a JSON handler or user info, only the base's handling runs. A reply that is not an
    // object becomes an empty map, so a listing reply without its key leaves the list empty.
    if (handler && request->userInfo) {
        const QVariantMap reply = handler->json().toMap();
        switch (tagOf(request)) {
        case ListDisks:
            replaceDisks(reply.value(key("disks")).toList());
            break;
        case ListBin:
            replaceItems(reply.value(key("recycle_bin_datas")).toList());
            break;
        case EmptyBin:
            emit recycleOperation(Succeeded, QStringLiteral("清空成功"));
            break;
        case Restore:
            emit recycleOperation(Restored,
                                  QStringLiteral("还原成功，路径为：%1").arg(reply.value(key("recover_path")).toString()));
            break;
        case DeleteItems:
            emit recycleOperation(Succeeded, QStringLiteral("删除成功"));
            break;
        default:
            break;
        }
    }
    // Runs last: the new rows are in place, or the outcome is announced, before the base does its
    // part.
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
}

void RecycleResourceModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    // The error may be null; the message is then empty and the texts below end after the colon.
    const QString message = error ? error->message() : QString();
    switch (tagOf(request)) {
    // A failed operation returns before the base's handling and opens no box here; the listeners
    // of recycleOperation() get the message instead.
    case EmptyBin:
        emit recycleOperation(Failed, QStringLiteral("清空失败: %1").arg(message));
        return;
    case Restore:
        emit recycleOperation(Failed, QStringLiteral("还原失败: %1").arg(message));
        return;
    case DeleteItems:
        emit recycleOperation(Failed, QStringLiteral("删除失败: %1").arg(message));
        return;
    case ListDisks:
    case ListBin:
        // The lists keep their rows. The listeners end their loading state before the box
        // waits for the user.
        AbstractHTTPRequestTableModel::requestDidFailLoad(request, error);
        BaseMessageBox::critical(message);
        return;
    default:
        AbstractHTTPRequestTableModel::requestDidFailLoad(request, error);
        return;
    }
}
