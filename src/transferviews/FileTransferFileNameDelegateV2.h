#pragma once

#include <QStyledItemDelegate>

// The name cell of the transfer manager dialog: the name elided in the middle, drawn by the
// style (no own colours).
class FileTransferFileNameDelegateV2 : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
