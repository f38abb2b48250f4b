#pragma once

#include <QStyledItemDelegate>

// Paints a company row: the name shortened in the middle so it ends at least 65 pixels
// before the right edge, and a check mark on the selected row.
class CompanyPickerDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The text as painted for a row of that option.
    QString elidedText(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
