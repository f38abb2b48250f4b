#pragma once

#include "TransferActionButtons.h"

#include <QStyledItemDelegate>

// The action cell of a transfer list: a start/pause button and a delete button (only the delete
// button, centred, in the history). A release over a button emits its signal; presses and
// releases over the cell never reach the view.
class FileTransferActionGroupDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // folderRowsTakeNoClicks: in the running lists a folder row takes no mouse event at all.
    FileTransferActionGroupDelegate(const TransferActionButtons &buttons, bool folderRowsTakeNoClicks,
                                    QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    const TransferActionButtons &buttons() const { return _buttons; }

signals:
    void firstClicked(const QModelIndex &index);
    void secondClicked(const QModelIndex &index);

private:
    TransferActionButtons _buttons;
    bool _folderRowsTakeNoClicks;
};
