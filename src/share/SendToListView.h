#pragma once

#include <QListView>

// The list view of the picker dialogs: reports the whole selection on every change and the
// row a context menu is asked for.
class SendToListView : public QListView
{
    Q_OBJECT
public:
    explicit SendToListView(QWidget *parent = nullptr);

    // The dialogs read the selection when their buttons are pressed.
    using QListView::selectedIndexes;

signals:
    // The whole current selection.
    void selectedIndexs(const QModelIndexList &indexes);
    // A context menu asked for on a row (never on empty space), at a global position.
    void showContextMenu(const QModelIndex &index, const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
};
