#include "GRTreeModel.h"

#include "FormatHelpers.h"
#include "GRTreeItem.h"
#include "ItemDataRoles.h"
#include "RichTextHelpers.h"

GRTreeModel::GRTreeModel(QObject *parent)
    : AbstractTreeModel(parent)
{
    auto *root = new GRTreeItem(QVariant(), nullptr, this, false);
    _rootItem = root;
    connect(root, &GRTreeItem::hasGroupData, this, &GRTreeModel::groupDataLoadedSlot);
    root->load(4, 0);
}

QVariant GRTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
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
        const QPixmap photo = const_cast<GRTreeModel *>(this)->pixmapForUrl(
            isCircle ? 2 : 1, id, index, QSize(20, 20), record.value(QStringLiteral("photo")).toString(), true);
        if (!photo.isNull())
            return photo;
        const QPixmap fallback = isCircle ? gAppDefaultGroupPixmap() : gAppDefaultUserPixmap();
        return fallback.scaled(20, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    case Qt::ToolTipRole: {
        // Server names are plain text, never rich text.
        const QString tip = record.contains(QStringLiteral("tip")) ? record.value(QStringLiteral("tip")).toString()
                                                                   : record.value(QStringLiteral("name")).toString();
        return gAppToolTipFromPlainText(tip);
    }
    case ItemDataRole::RowId:
        return record.value(QStringLiteral("id"));
    case ItemDataRole::PickerIsGroup:
        return isCircle;
    default:
        return {};
    }
}

bool GRTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return AbstractTreeModel::setData(index, value, role);
    _checkedList.set(index, value);
    emit dataChanged(index, index);
    emit checkedListChanged();
    return true;
}

Qt::ItemFlags GRTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void GRTreeModel::clearChecked()
{
    _checkedList.clear();
    emit dataChanged(QModelIndex(), QModelIndex());
    emit checkedListChanged();
}

void GRTreeModel::groupDataLoadedSlot()
{
    emit groupDataLoaded();
}
