#pragma once

#include <QStyledItemDelegate>

// Paints the failed-uploads and failed-downloads rows of the tray's message list.
class UpDownLoadDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
