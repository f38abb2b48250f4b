#pragma once

#include <QStyledItemDelegate>

// Paints a row of the tray's message list: picture, title, newest text and the count.
class TrayMessageDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // "(99+)" above 99, else the count in brackets: the count text of every tray row.
    static QString countText(int count);
};
