#pragma once

#include <QStyledItemDelegate>

// The finished-time cell of the history list: the time and the direction's arrow.
class FileTransferTableDatetimeDelegateV3 : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
