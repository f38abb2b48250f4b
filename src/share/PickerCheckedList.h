#pragma once

#include <QList>
#include <QModelIndex>
#include <QVariant>

// The checked rows of one picker model. The pickers use them only to enable buttons: a check
// is an index appended on Qt::Checked (twice when checked twice) and removed once otherwise.
// Nothing passes a check from a group to its members or from one model to another.
class PickerCheckedList
{
public:
    // Appends the index when value is Qt::Checked, else removes its first equal entry.
    void set(const QModelIndex &index, const QVariant &value);
    void clear();
    void assign(const QList<QModelIndex> &indexes);
    QList<QModelIndex> list() const { return _indexes; }

private:
    QList<QModelIndex> _indexes;
};
