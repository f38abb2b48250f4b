#include "TrayMessageDelegate.h"

#include "ItemDataRoles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace {

QFont rowFont()
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(12);
    return font;
}

} // namespace

QString TrayMessageDelegate::countText(int count)
{
    return count > 99 ? QStringLiteral("(99+)") : QStringLiteral("(%1)").arg(count);
}

void TrayMessageDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QFont font = rowFont();
    painter->setFont(font);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(r, QColor(QStringLiteral("#f1dfc6")));

    const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
    const int top = r.y() + r.height() / 2 - 10;
    painter->drawPixmap(QRect(r.x() + 15, top, 20, 20), picture);

    const QFontMetrics metrics(font);
    const QString title = metrics.elidedText(index.data(ItemDataRole::TrayTitle).toString().trimmed(), Qt::ElideRight, 60);
    QRect titleBounds;
    painter->setPen(QColor(QStringLiteral("#2673c4")));
    painter->drawText(QRect(r.x() + 44, top, 60, 20), Qt::AlignLeft | Qt::AlignVCenter, title, &titleBounds);
    const int titleWidth = titleBounds.width();

    const QString content = metrics.elidedText(index.data(ItemDataRole::TrayContent).toString().trimmed(),
                                               Qt::ElideRight, r.width() - titleWidth - 84);
    painter->setPen(QColor(QStringLiteral("#a0a0a0")));
    painter->drawText(r.adjusted(titleWidth + 49, 0, -30, 0), Qt::AlignLeft | Qt::AlignVCenter, content);

    painter->setPen(QColor(QStringLiteral("#ff0000")));
    painter->drawText(QRect(r.x() + 180, top, 36, 20), Qt::AlignCenter,
                      countText(index.data(ItemDataRole::TrayCount).toInt()));
    painter->restore();
}
