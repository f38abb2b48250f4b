/*
 * Adds ticked rows to a tree model: setData() stores a tick and clearChecked() drops them all.
 */
#include "PickerTreeModel.h"

PickerTreeModel::PickerTreeModel(QObject *parent)
    : AbstractTreeModel(parent)
{
}

bool PickerTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole)
        return AbstractTreeModel::setData(index, value, role);
    _checkedList.set(index, value);
    emit dataChanged(index, index);
    emit checkedListChanged();
    return true;
}

Qt::ItemFlags PickerTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void PickerTreeModel::clearChecked()
{
    _checkedList.clear();
    emit dataChanged(QModelIndex(), QModelIndex());
    // Comes after the clearing, so a slot that calls checkedList() no longer finds the old ticks.
    emit checkedListChanged();
}
