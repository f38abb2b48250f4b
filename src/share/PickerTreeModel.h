#pragma once

#include "AbstractTreeModel.h"
#include "PickerCheckedList.h"

// A tree of groups and people in a picker dialog. Rows are ticked through Qt::CheckStateRole;
// the dialog reads checkedList() on checkedListChanged() to enable its buttons.
class PickerTreeModel : public AbstractTreeModel
{
    Q_OBJECT
public:
    explicit PickerTreeModel(QObject *parent = nullptr);

    // Qt::CheckStateRole keeps the checked list; other roles go to the base.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void clearChecked();
    QList<QModelIndex> checkedList() const { return _checkedList.list(); }

signals:
    void checkedListChanged();

private:
    PickerCheckedList _checkedList;
};
