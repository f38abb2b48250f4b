#pragma once

#include <QStyledItemDelegate>

// An entry of the settings dialog's navigation lists: its text right-aligned, bold and darker
// when selected, with a marker picture that shows the selected entry.
class PreferenceDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
