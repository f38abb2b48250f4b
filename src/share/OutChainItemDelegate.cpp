/*
 * Gives a list row a height of 85 pixels when expanded and 50 otherwise, from a flag fixed at
 * construction; the width is taken from the option's rectangle.
 */
#include "OutChainItemDelegate.h"

OutChainItemDelegate::OutChainItemDelegate(bool expanded, QObject *parent)
    : QStyledItemDelegate(parent)
    , _expanded(expanded)
{
}

bool OutChainItemDelegate::isExpanded() const
{
    return _expanded;
}

QSize OutChainItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    return QSize(option.rect.width(), _expanded ? ExpandedRowHeight : RowHeight);
}
