#include "ExpressionItemDelegate.h"

#include "ItemDataRoles.h"

#include <QPainter>
#include <QPixmap>

ExpressionItemDelegate::ExpressionItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void ExpressionItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);

    const bool highlighted = (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver))
                             && !index.data(ItemDataRole::ExpressionCode).toString().isEmpty();
    if (highlighted) {
        painter->save();
        painter->fillRect(opt.rect, QColor(QStringLiteral("#f1f6fc")));
        painter->setPen(QColor(QStringLiteral("#8fc0dd")));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
        painter->restore();
        // Painting is the only moment the hovered cell and its rectangle are known together;
        // the signal is no change of the delegate's state, hence the cast.
        if (opt.state & QStyle::State_MouseOver)
            emit const_cast<ExpressionItemDelegate *>(this)->showItemToolTip(index, opt.rect);
    }

    const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!picture.isNull())
        painter->drawImage(opt.rect.adjusted(6, 4, -6, -4), picture.toImage());
}
