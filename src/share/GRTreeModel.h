#pragma once

#include "AbstractTreeModel.h"
#include "PickerCheckedList.h"

class GRTreeItem;

// The user's group circles with their members under them, fetched in the background from
// construction on: the circle list first, then every circle's members at once. Each reply
// resets the whole model. The user himself is never listed as a member.
class GRTreeModel : public AbstractTreeModel
{
    Q_OBJECT
public:
    explicit GRTreeModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void clearChecked();
    QList<QModelIndex> checkedList() const { return _checkedList.list(); }

signals:
    void checkedListChanged();
    // The circle list held at least one circle (never comes for a user without circles).
    void groupDataLoaded();

private slots:
    void groupDataLoadedSlot();

private:
    friend class GRTreeItem;
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

    PickerCheckedList _checkedList;
};
