#pragma once

#include "PickerTreeModel.h"

class GRTreeItem;

// The user's group circles with their members under them, fetched in the background from
// construction on: the circle list first, then every circle's members at once. Each reply
// resets the whole model. The user himself is never listed as a member.
class GRTreeModel : public PickerTreeModel
{
    Q_OBJECT
public:
    explicit GRTreeModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    // The circle list held at least one circle (never comes for a user without circles).
    void groupDataLoaded();

private:
    friend class GRTreeItem;
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
};
