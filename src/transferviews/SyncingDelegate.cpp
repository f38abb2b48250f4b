/*
 * Paints one cell at a time: the selection background first, then, by column, either the file name
 * through SyncDetailDelegate's shared painting or one line of text.
 */
#include "SyncingDelegate.h"

#include "SyncDetailDelegate.h"
#include "TransferFigures.h"

#include <QPainter>

SyncingDelegate::SyncingDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void SyncingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    // Filled before the switch, so a selected row's margin, which draws nothing else, is coloured
    // too.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, QColor(QStringLiteral("#f3f4f6")));
    QString text;
    switch (index.column()) {
    case 1: {
        // A copy, since initStyleOption writes into it and the option passed in is const.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        SyncDetailDelegate::paintFileName(painter, item);
        return;
    }
    case 3:
        // The model gives the speed's low 32 bits as an unsigned count.
        text = gAppTransferSpeedText(quint32(index.data(Qt::DisplayRole).toLongLong()));
        break;
    case 4:
        text = index.data(Qt::DisplayRole).toString();
        break;
    default:
        return;
    }
    painter->drawText(SyncDetailDelegate::lowerTextRect(option.rect), Qt::AlignHCenter, text);
}
