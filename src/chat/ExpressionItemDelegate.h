#pragma once

#include <QStyledItemDelegate>

// Paints an emoticon grid cell: its picture scaled to 24 × 24 in a 36 × 32 cell and, for a
// filled cell that is selected or under the mouse, a light fill with a blue outline. Cells
// without a code never highlight. It draws no text.
class ExpressionItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ExpressionItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    // A filled cell under the mouse was painted: the view shows its code at the cell.
    void showItemToolTip(const QModelIndex &index, const QRect &rect);
};
