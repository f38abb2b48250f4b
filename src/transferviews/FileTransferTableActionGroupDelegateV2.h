#pragma once

#include "TransferActionButtons.h"

#include <QStyledItemDelegate>

// The action cell of the transfer manager dialog: 20 px start/pause and delete buttons (only
// the delete button, centred, in the history). In the upload and download lists a folder row
// takes no mouse event at all: it can be neither paused nor deleted from the dialog.
class FileTransferTableActionGroupDelegateV2 : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit FileTransferTableActionGroupDelegateV2(bool showFirstButton, QObject *parent = nullptr);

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
