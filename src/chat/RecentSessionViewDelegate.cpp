/*
 * Paints a session row by itself, without the base class's painting: background, picture, name and
 * a red badge with the unread count. paint() takes picture and session map from the model, while
 * nameText() and badgeText() decide what is written. Painter settings are saved and restored
 * around each row, so none leak into the next.
 */
#include "RecentSessionViewDelegate.h"

#include "ItemDataRoles.h"
#include "RecentSessionModel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kOneToOneNameWidth = 110;
constexpr int kDiscussionNameWidth = 70;

} // namespace

RecentSessionViewDelegate::RecentSessionViewDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QString RecentSessionViewDelegate::badgeText(int unread)
{
    // No unread messages means no badge; 99 shows as "99" and 100 as "99+".
    if (unread <= 0)
        return QString();
    return unread > 99 ? QStringLiteral("99+") : QString::number(unread);
}

QString RecentSessionViewDelegate::nameText(const QVariantMap &session, const QFontMetrics &metrics)
{
    const QString name = session.value(QStringLiteral("name")).toString();
    if (!RecentSessionModel::isDiscussion(session))
        return metrics.elidedText(name, Qt::ElideRight, kOneToOneNameWidth);
    // Only the name is shortened, so the suffix stays whole; the limit of 70 pixels instead of 110
    // leaves room for it.
    return metrics.elidedText(name, Qt::ElideRight, kDiscussionNameWidth) + RecentSessionModel::typeSuffix(session);
}

void RecentSessionViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QVariantMap session = index.data(ItemDataRole::RowMap).toMap();
    const QRect r = opt.rect;

    painter->save();
    painter->setPen(QColor(QStringLiteral("#6c6c6c")));
    // Selection is tested first, so a selected row keeps its colour under the mouse.
    if (opt.state & QStyle::State_Selected)
        painter->fillRect(r, QColor(QStringLiteral("#95c8fd")));
    else if (opt.state & QStyle::State_MouseOver)
        painter->fillRect(r, QColor(QStringLiteral("#dbeefa")));

    const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
    // A row 50 pixels high gives the picture its own 40 by 40; other heights stretch it.
    if (!picture.isNull())
        painter->drawPixmap(QRect(r.left() + 9, r.top() + 5, 40, r.height() - 10), picture);

    // The name is plain text from the server: drawText never reads markup.
    painter->setFont(opt.font);
    painter->drawText(r.adjusted(59, 5, -35, -5), Qt::AlignLeft | Qt::AlignVCenter, nameText(session, opt.fontMetrics));

    const QString badge = badgeText(session.value(QStringLiteral("unread_num")).toInt());
    if (!badge.isEmpty()) {
        const int width = opt.fontMetrics.horizontalAdvance(badge);
        // With the row's right edge at 199, a text 20 pixels wide gets an ellipse from 164 to 194,
        // starting where the name's rectangle ends. Wider badges reach into that rectangle and are
        // drawn over the name.
        const QRect bounds(QPoint(r.right() - width - 15, r.top() + 17), QPoint(r.right() - 5, r.bottom() - 17));
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::red);
        painter->drawEllipse(bounds);
        painter->setPen(Qt::white);
        painter->drawText(bounds, Qt::AlignCenter, badge);
    }
    painter->restore();
}
