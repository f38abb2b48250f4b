#pragma once

#include <QColor>
#include <QStyleOptionViewItem>

// The fill of a transfer list cell that paints its own background: the hover colour under the
// pointer, else the row's own colour, so that the painted cells keep the list's alternate rows.
inline QColor gTransferCellFill(const QStyleOptionViewItem &option)
{
    if (option.state & QStyle::State_MouseOver)
        return QColor(QStringLiteral("#fff7e5"));
    if (option.features & QStyleOptionViewItem::Alternate)
        return option.palette.color(QPalette::AlternateBase);
    return QColor(QStringLiteral("#ffffff"));
}
