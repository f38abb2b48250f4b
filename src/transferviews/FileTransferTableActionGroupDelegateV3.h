#pragma once

#include "TransferActionButtons.h"

#include <QStyledItemDelegate>

// The action cell of the main window's transfer lists: a start/pause button and a delete
// button (only the delete button, centred, in the history list). A release over a button
// emits its signal; presses and releases over the cell never reach the view.
class FileTransferTableActionGroupDelegateV3 : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FileTransferTableActionGroupDelegateV3(bool showFirstButton, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    const TransferActionButtons &buttons() const { return _buttons; }

signals:
    void firstClicked(const QModelIndex &index);
    void secondClicked(const QModelIndex &index);

private:
    TransferActionButtons _buttons;
};
