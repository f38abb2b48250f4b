#include "SyncProgressBarDelegate.h"

#include "TransferProgressPainter.h"
#include "TransferViewsLook.h"

#include <QApplication>
#include <QPainter>

SyncProgressBarDelegate::SyncProgressBarDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    gAppInitTransferViewPictures();
}

void SyncProgressBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    // A real percent rounds: 99.9 shows as 100.
    const int value = qRound(index.data(Qt::DisplayRole).toDouble());
    if (value <= 0) {
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, QColor(QStringLiteral("#f3f4f6")));
        return;
    }
    painter->save();
    // The cell's panel as the base paints it, without the figure: the bar shows it, and the
    // figure's text (taller than the bar) would peek out above and below it.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.text.clear();
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    const QRect cell = option.rect;
    const int inset = (cell.height() - 12) / 2;
    const QRect bar = cell.adjusted(cell.width() - 200, inset, 0, -inset);
    gAppRenderProgressBar(painter, bar, value, gAppProgressBarSheet());
    painter->restore();
}
