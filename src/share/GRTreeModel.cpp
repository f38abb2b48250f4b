/*
 * Shows the circle tree to item views. The constructor makes the root and starts its request; from
 * then on the nodes fill themselves and use the model only to announce resets. data() answers from
 * the map stored in a node, and isMember() alone settles the photo kind, the fallback icon and the
 * group flag.
 */
#include "GRTreeModel.h"

#include "FormatHelpers.h"
#include "GRTreeItem.h"
#include "ItemDataRoles.h"
#include "PickerRecords.h"
#include "RichTextHelpers.h"

GRTreeModel::GRTreeModel(QObject *parent)
    : PickerTreeModel(parent)
{
    auto *root = new GRTreeItem(QVariant(), nullptr, this, false);
    _rootItem = root;
    // Connected before load(), so the signal cannot be missed however early the reply comes.
    connect(root, &GRTreeItem::hasGroupData, this, &GRTreeModel::groupDataLoaded);
    root->load(4, 0);
}

QVariant GRTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The cast holds because the nodes of this tree are all made as GRTreeItem.
    const auto *item = static_cast<GRTreeItem *>(itemOf(index));
    const QVariantMap record = item->data(0).toMap();
    const bool isCircle = !item->isMember();
    switch (role) {
    case ItemDataRole::RowMap:
        return record;
    case Qt::DisplayRole:
        return record.value(QStringLiteral("name"));
    case Qt::DecorationRole: {
        const QString id = record.value(QStringLiteral("id")).toString();
        const QPixmap photo = pickerPhoto(this, isCircle ? 2 : 1, id, index, record);
        if (!photo.isNull())
            return photo;
        return pickerIcon(isCircle ? gAppDefaultGroupPixmap() : gAppDefaultUserPixmap());
    }
    case Qt::ToolTipRole:
        // Server names are plain text, never rich text.
        return gAppToolTipFromPlainText(pickerTipText(record));
    case ItemDataRole::RowId:
        return record.value(QStringLiteral("id"));
    case ItemDataRole::PickerIsGroup:
        return isCircle;
    default:
        return {};
    }
}
