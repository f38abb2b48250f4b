/*
 * Draws a row as a blue title on the left and a red count to its right, both read from the model
 * through the tray roles, over a highlight while the mouse is on the row.
 */
#include "UpDownLoadDelegate.h"

#include "ItemDataRoles.h"
#include "TrayMessageDelegate.h"

#include <QPainter>

void UpDownLoadDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    painter->save();
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(12);
    painter->setFont(font);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(r, QColor(QStringLiteral("#f1dfc6")));
    // Centres the 20-pixel text line: a row at y 40 with height 30 gives 40 + 15 - 10 = 45,
    // leaving 5 pixels above and below.
    const int top = r.y() + r.height() / 2 - 10;
    painter->setPen(QColor(QStringLiteral("#2673c4")));
    painter->drawText(QRect(r.x() + 20, top, 135, 20), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(ItemDataRole::TrayTitle).toString());
    painter->setPen(QColor(QStringLiteral("#ff0000")));
    painter->drawText(QRect(r.x() + 180, top, 36, 20), Qt::AlignCenter,
                      TrayMessageDelegate::countText(index.data(ItemDataRole::TrayCount).toInt()));
    painter->restore();
}
