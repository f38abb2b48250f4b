/*
 * Paints navigation entries entirely by hand and gives them a fixed row height of 25; save() and
 * restore() bracket the painting, so one row's pen and bold font do not carry over to the next.
 */
#include "PreferenceDelegate.h"

#include <QPainter>

void PreferenceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setPen(selected ? QColor(54, 54, 54) : QColor(Qt::darkGray));
    if (selected) {
        QFont font = painter->font();
        font.setBold(true);
        painter->setFont(font);
    }
    painter->drawText(option.rect.adjusted(40, 0, -40, 0), Qt::AlignRight | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    const QPixmap marker(selected ? QStringLiteral(":/images/basicset/item_hover.png")
                                  : QStringLiteral(":/images/basicset/item_normal.png"));
    // In a row 25 high the margins of 3 and 5 leave the marker 17 high.
    painter->drawPixmap(option.rect.adjusted(105, 3, -8, -5), marker);
    painter->restore();
}

QSize PreferenceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), 25);
}
