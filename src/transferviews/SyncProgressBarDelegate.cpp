#include "SyncProgressBarDelegate.h"

#include "TransferProgressPainter.h"
#include "TransferViewsLook.h"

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
    QStyledItemDelegate::paint(painter, option, index);
    const QRect cell = option.rect;
    const int inset = (cell.height() - 12) / 2;
    const QRect bar = cell.adjusted(cell.width() - 200, inset, 0, -inset);
    gAppRenderProgressBar(painter, bar, value, gAppProgressBarSheet());
    painter->restore();
}
