/*
 * Paints a sharee row and turns a mouse release in its withdraw square into fileShareCanceled.
 * Both paint and editorEvent take the square from cancelSquare, so the picture and the click area
 * stay in the same place.
 */
#include "SharerItemDelegate.h"

#include "FrameLook.h"
#include "ItemDataRoles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

SharerItemDelegate::SharerItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    gAppInitFrameResources(); // the withdraw square's picture
}

// For a 300 x 48 row the margin is 12; the left edge moves in by 260 and the right by 16, which
// leaves 24 x 24. A height of 49 gives 25, because the halving rounds down.
QRect SharerItemDelegate::cancelSquare(const QRect &row)
{
    const int margin = (row.height() - 24) / 2;
    return row.adjusted(row.width() - 40, margin, -16, -margin);
}

void SharerItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect row = option.rect;
    const QPixmap avatar = index.data(Qt::DecorationRole).value<QPixmap>();
    const QString name = index.data(ItemDataRole::SharerName).toString();
    const bool hovered = option.state & QStyle::State_MouseOver;

    painter->save();
    if (hovered) {
        painter->fillRect(row, QColor(QStringLiteral("#efefdf")));
        painter->drawPixmap(cancelSquare(row), QPixmap(QStringLiteral(":/images/clouddisk/cloud_myshare_normal.png")));
    }
    painter->setPen(QColor(QStringLiteral("#c0c0c0")));
    painter->drawLine(row.left() + 12, row.top(), row.right(), row.top());
    // The box starts 12 px in and is 34 px wide whatever the row's width; the avatar is scaled to
    // fill it.
    if (!avatar.isNull())
        painter->drawPixmap(row.adjusted(12, 8, -(row.width() - 46), -8), avatar);
    if (hovered)
        painter->setPen(QColor(QStringLiteral("#0ee0df")));
    // Starts right of the avatar, which ends at 46 px, and stops 10 px short of the withdraw
    // square.
    const QRect nameRect = row.adjusted(60, 8, -50, -8);
    // Drawn as plain text: a name is the colleague's own text, never markup.
    const QString shown = painter->fontMetrics().elidedText(name, Qt::ElideRight, nameRect.width());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

bool SharerItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (cancelSquare(option.rect).contains(mouse->pos()))
        emit fileShareCanceled(index);
    // Every release counts as handled, inside the square or not.
    return true;
}
