#include "SysFilterFormatDelegate.h"

#include "ItemDataRoles.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

void SysFilterFormatDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The model has no display role: the base paints background and selection only.
    QStyledItemDelegate::paint(painter, option, index);
    const QString text = index.data(ItemDataRole::FilterFormatText).toString();
    if (text.isEmpty())
        return;

    painter->save();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    painter->setPen(index.data(ItemDataRole::FilterIsServerRow).toBool() ? QColor(Qt::gray) : QColor(Qt::black));
    style->drawItemText(painter, item.rect.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QApplication::palette(), true, text);
    painter->restore();
}
