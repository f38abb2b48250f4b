/*
 * Fetches the users one cloud item is shared with and serves them as list rows. The setters only
 * change what the next load asks for, so both belong before it. A load remembers the item's id and
 * type in _loadKey, stamps its request with the same pair and empties the rows. When an answer
 * comes, requestDidFinishLoad compares the stamp with _loadKey and fills the rows only if they
 * match. Rows stay the server's own maps, and data and userIds read them key by key.
 */
#include "ShareeListModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RichTextHelpers.h"
#include "ShareWindows.h"

#include <QDebug>
#include <QPixmap>

namespace {

QString text(const QVariantMap &record, const char *key)
{
    return record.value(QString::fromLatin1(key)).toString();
}

} // namespace

QVariant ShareeListModel::Key::toVariant() const
{
    return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("type"), type}};
}

// The inverse of toVariant. A value that is not a map, or a map without these keys, gives empty
// strings and no error.
ShareeListModel::Key ShareeListModel::Key::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    return Key{map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("type")).toString()};
}

ShareeListModel::ShareeListModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
    gAppInitShareResources(); // the default user picture
}

void ShareeListModel::setResourceId(const QString &resourceId)
{
    _resourceId = resourceId;
}

void ShareeListModel::setResourceType(const QString &resourceType)
{
    _resourceType = resourceType;
}

bool ShareeListModel::isFolderType() const
{
    return _resourceType == QLatin1String("folder");
}

// The policy is stored first because load(append) reads it from the member; a later call of
// load(append) alone reuses the last policy given here.
void ShareeListModel::load(int cachePolicy, bool append)
{
    _cachePolicy = cachePolicy;
    load(append);
}

void ShareeListModel::load(bool append)
{
    const Key key{_resourceId, _resourceType};
    // Both tests are needed: isLoading() alone would ignore a change of item, and the key alone
    // would block a reload of an item whose answer has already come. The type counts too, so
    // folder 7 and file 7 are different items.
    if (isLoading() && _loadKey == key)
        return;
    // Another item's request still under way is cancelled without a word when this one starts,
    // so its answer can never fill the list of this item.
    _loadKey = key;
    AbstractHTTPRequestListModel::load(append);
    const QString path = QStringLiteral("/pda/%1/fcommon/%2/get_shared_user?type=%3")
                             .arg(gAppCurrentUserId(), key.id, key.type);
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(_cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(key.toVariant());
    request->start();
    clear();
}

// _loadKey is left alone, so listedResourceId() still names the item after its rows are gone.
void ShareeListModel::clear()
{
    beginResetModel();
    _rows.clear();
    endResetModel();
}

QStringList ShareeListModel::userIds() const
{
    QStringList ids;
    for (const QVariant &row : _rows)
        ids << text(row.toMap(), "id");
    return ids;
}

int ShareeListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : _rows.size();
}

Qt::ItemFlags ShareeListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant ShareeListModel::data(const QModelIndex &index, int role) const
{
    // A row number at or past the end gets an empty value, since at() must not be called out of
    // range.
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const QVariantMap record = _rows.at(index.row()).toMap();
    switch (role) {
    case Qt::DecorationRole: {
        // No photo stamp: nothing to ask for, the default picture.
        const QPixmap photo = const_cast<ShareeListModel *>(this)->pixmapForUrl(
            1, text(record, "id"), index, QSize(32, 32), text(record, "photo"), true);
        // A null pixmap falls back to the bundled picture, which needs the resources the
        // constructor initialises.
        return photo.isNull() ? QPixmap(QStringLiteral(":/images/base/user_default_iamge_32.png")) : photo;
    }
    case Qt::ToolTipRole:
        // The signature is the colleague's own text: shown as it is, never as markup.
        return gAppToolTipFromPlainText(QStringLiteral("个性签名：") + text(record, "signature"));
    case ItemDataRole::RowId:
        return text(record, "id");
    case ItemDataRole::SharerName:
        return text(record, "name");
    case ItemDataRole::SharerSignature:
        return text(record, "signature");
    default:
        return {};
    }
}

bool ShareeListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Roles other than the check state go straight to QAbstractItemModel, whose setData changes
    // nothing and returns false.
    if (role != Qt::CheckStateRole)
        return QAbstractItemModel::setData(index, value, role);
    // Qt::PartiallyChecked takes the same path as Qt::Unchecked. Unchecking a row that is not in
    // the list leaves the list as it is, yet both signals still go out.
    if (value.toInt() == Qt::Checked)
        _checkedIndexes.append(index);
    else
        _checkedIndexes.removeOne(index);
    emit dataChanged(index, index);
    emit checkedListChanged();
    return true;
}

void ShareeListModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    // A request without user info yields an empty key, which cannot match once an item with an id
    // has been loaded.
    const Key asked = request->userInfo ? Key::fromVariant(request->userInfo->info()) : Key();
    if (!(asked == _loadKey)) {
        // The answer for an item the model no longer lists: not shown, and no finish word,
        // since the owner waits for the listed item's answer.
        qDebug().noquote() << QStringLiteral("ShareeListModel: answer for %1 %2 dropped, %3 %4 is listed")
                                  .arg(asked.type, asked.id, _loadKey.type, _loadKey.id);
        // A dropped answer is passed on as a cancel only if its request is still the current one;
        // a superseded request that answers late does not reach the base class at all.
        if (request == currentRequest())
            AbstractHTTPRequestListModel::requestDidCancelLoad(request);
        return;
    }
    if (const auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        beginResetModel();
        // A reply without "users" gives an empty list, so the model ends up with no rows.
        _rows = handler->json().toMap().value(QStringLiteral("users")).toList();
        endResetModel();
    }
    // Called after the rows are replaced, so that whoever the base class notifies already finds
    // the new ones.
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}
