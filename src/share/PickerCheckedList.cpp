/*
 * Keeps checked rows in the order they were checked; a row checked twice needs two removals to
 * disappear.
 */
#include "PickerCheckedList.h"

void PickerCheckedList::set(const QModelIndex &index, const QVariant &value)
{
    if (value == QVariant(int(Qt::Checked)))
        _indexes.append(index);
    else
        _indexes.removeOne(index);
}

void PickerCheckedList::clear()
{
    _indexes.clear();
}

void PickerCheckedList::assign(const QList<QModelIndex> &indexes)
{
    _indexes = indexes;
}
