#pragma once

#include <QTreeView>

// The tree view of the picker dialogs: reports the rows that have just become selected.
class SendToTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit SendToTreeView(QWidget *parent = nullptr);

    // The dialogs read the selection when their add button is pressed.
    using QTreeView::selectedIndexes;

signals:
    // The newly selected rows (empty for a deselection).
    void selectedIndexs(const QModelIndexList &indexes);

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};
