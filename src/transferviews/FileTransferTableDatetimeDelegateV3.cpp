/*
 * Paints a history row's time, direction picture and bottom line from the tag_FinishedRecord in
 * the display role.
 */
#include "FileTransferTableDatetimeDelegateV3.h"

#include "TransferCellBackground.h"
#include "TransferViewRecords.h"

#include <QPainter>

void FileTransferTableDatetimeDelegateV3::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QRect cell = option.rect;
    const tag_FinishedRecord record = index.data(Qt::DisplayRole).value<tag_FinishedRecord>();

    painter->save();
    // Comes after the base class painting and before the text, which it would otherwise cover.
    painter->fillRect(cell, gTransferCellFill(option));
    // The time in the left 90 px, below the top 18; the arrow to its right.
    painter->drawText(QRect(cell.left(), cell.top() + 18, 90, cell.height() - 18), record.time);
    // The picture is scaled to what the margins leave: a 130 by 50 px cell gives 34 by 26.
    painter->drawPixmap(cell.adjusted(92, 14, -4, -10), record.icon);
    painter->setPen(QColor(219, 219, 219));
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->restore();
}
