/*
 * Holds the organisation tree for the pickers and the contact page. The constructor creates the
 * fixed top nodes and starts their requests; later growth comes from the nodes, which call the
 * begin and end methods here around each change of their children. data() turns a node's map into
 * roles, and _loadingOrgIds tracks the open organisation requests to tell when loading has ended.
 */
#include "ORGTreeModel.h"

#include "AppPaths.h"
#include "FormatHelpers.h"
#include "GlobalDatabase.h"
#include "ItemDataRoles.h"
#include "ORGTreeItem.h"
#include "PickerRecords.h"
#include "RichTextHelpers.h"
#include "User.h"

#include <QPixmap>

namespace {

// The company name as global.db keeps it (the login stores it decoded), empty when the
// company is unknown. The connection lives only inside this call, so two models never hold
// the same connection name at once.
QString storedCompanyName()
{
    const User *user = gAppCurrentUser();
    if (!user)
        return QString();
    GlobalDatabase database(QStringLiteral("ORGTreeItem"));
    return database.loadCompany(user->cid()).value(QStringLiteral("company_name")).toString();
}

} // namespace

ORGTreeModel::ORGTreeModel(QObject *parent, bool userTips, bool withFrequentContacts)
    : PickerTreeModel(parent)
    , _userTips(userTips)
    , _companyName(storedCompanyName())
{
    // The root sends no request itself: it only carries the top nodes, and views never get an
    // index for it.
    auto *root = new ORGTreeItem(QVariant(), nullptr, this, true);
    _rootItem = root;
    if (withFrequentContacts) {
        const QVariantMap record{{QStringLiteral("name"), QStringLiteral("常用联系人")},
                                 {QStringLiteral("circle_id"), QString()}};
        _frequentContactsItem = new ORGTreeItem(record, root, this, true, 1);
        _frequentContactsItem->loadChildren(4, 0, false);
        // Appended before the company, so it takes row 0 and the company row 1; without it the
        // company is row 0.
        root->appendChild(_frequentContactsItem);
    }
    // The id "0" goes out as org_id in the first organisation request and is the company's key in
    // the pending list.
    const QVariantMap company{{QStringLiteral("id"), QStringLiteral("0")},
                              {QStringLiteral("name"), _companyName},
                              {QStringLiteral("circle_id"), QString()}};
    _companyItem = new ORGTreeItem(company, root, this, true);
    _companyItem->loadChildren(4, 0, false);
    // Only the company's failure is passed on as a signal of this model; a department that fails
    // just leaves the pending list.
    connect(_companyItem, &AbstractHTTPRequestTreeItem::modelDidFailLoad, this,
            &ORGTreeModel::treeViewModelDidFailLoad);
    root->appendChild(_companyItem);
}

QVariant ORGTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const auto *item = static_cast<const ORGTreeItem *>(itemOf(index));
    const QVariantMap record = item->data(0).toMap();
    // Answered ahead of the blank-row rule, so the full record of the user's own row stays
    // available; every other role gives an empty string for it.
    if (role == ItemDataRole::RowMap)
        return record;
    const QString id = record.value(QStringLiteral("id")).toString();
    // In the pickers the user's own row shows blank: nobody shares with himself.
    if (!_frequentContactsItem && !item->isOrg() && id == gAppCurrentUserId())
        return QString();
    switch (role) {
    case Qt::DisplayRole:
        return gAppPercentDecodeVariant(record.value(QStringLiteral("name"))).toString();
    case Qt::DecorationRole: {
        // This node also reports isOrg(), so it must be picked out before the photo lookup treats
        // it as a department.
        if (item->isFrequentContacts())
            return pickerIcon(QPixmap(QStringLiteral(":/images/im/friend.png")));
        const QPixmap photo = pickerPhoto(this, item->isOrg() ? 2 : 1, id, index, record);
        if (!photo.isNull())
            return photo;
        return pickerIcon(item->isOrg() ? gAppDefaultCompanyPixmap() : gAppDefaultUserPixmap());
    }
    // _userTips false silences person rows only; departments and the company keep their tips.
    case Qt::ToolTipRole: {
        if (!_userTips && !item->isOrg())
            return QVariant();
        // Names come from the server: plain text, never markup.
        return gAppToolTipFromPlainText(pickerTipText(record));
    }
    case ItemDataRole::RowId:
        return record.value(QStringLiteral("id"));
    case ItemDataRole::PickerIsGroup:
        return item->isOrg();
    default:
        return QVariant();
    }
}

// The root maps to the invalid index, which Qt takes as the parent of top-level rows. For other
// nodes the row is looked up at the time of the call, so the index is good only until rows move.
QModelIndex ORGTreeModel::indexOfItem(AbstractHTTPRequestTreeItem *item) const
{
    if (!item || item == _rootItem)
        return QModelIndex();
    return createIndex(item->row(), 0, item);
}

// Nodes change their own child lists, but Qt's row methods are protected, hence these wrappers.
// The children must change between begin and end, and by exactly the rows announced.
void ORGTreeModel::beginInsert(ORGTreeItem *parent, int first, int last)
{
    beginInsertRows(indexOfItem(parent), first, last);
}

void ORGTreeModel::endInsert()
{
    endInsertRows();
}

void ORGTreeModel::beginRemove(ORGTreeItem *parent, int first, int last)
{
    beginRemoveRows(indexOfItem(parent), first, last);
}

void ORGTreeModel::endRemove()
{
    endRemoveRows();
}

void ORGTreeModel::beginReset()
{
    beginResetModel();
}

void ORGTreeModel::endReset()
{
    endResetModel();
}

void ORGTreeModel::requestStarted(const QString &orgId)
{
    // A list rather than a set: two open requests for one org id make two entries, and each end
    // removes one.
    _loadingOrgIds.append(orgId);
}

void ORGTreeModel::requestEnded(const QString &orgId)
{
    // With "0" and "5" pending, the end of "0" stays silent and the end of "5" emits the signal.
    // An id that is not in the list changes nothing, yet the signal still comes if the list is
    // empty.
    _loadingOrgIds.removeOne(orgId);
    if (_loadingOrgIds.isEmpty())
        emit loadCircleDataFinished();
}
