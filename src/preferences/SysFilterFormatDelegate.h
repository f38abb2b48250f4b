#pragma once

#include <QStyledItemDelegate>

// A row of the sync filter list: the server's formats in grey, the user's in the normal pen.
class SysFilterFormatDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
