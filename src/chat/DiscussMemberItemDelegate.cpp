/*
 * Draws the member tiles and turns mouse events on them into signals. Painting and event handling
 * share removeHitRect() and isRemovable(), so the remove button reacts in the square and on the
 * rows where it is drawn. Its hover look is a single icon path for the whole delegate:
 * editorEvent() switches it and asks for a repaint, paint() reads it. No tile is removable until
 * setOwnerId() has been given the current user's id.
 */
#include "DiscussMemberItemDelegate.h"

#include "AppPaths.h"
#include "DiscussionPictures.h"
#include "ItemDataRoles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kTileMargin = 12;
constexpr int kRemoveSide = 24;
constexpr int kBadgeSide = 30;
constexpr int kNameStrip = 20;
// Must equal the name the model gives its add-member entry, because paint() recognises that entry
// by its text.
const QString kAddMemberName = QStringLiteral("添加成员");
const QString kRemoveNormal = QStringLiteral(":/images/clouddisk/remove_discuss_member_normal.png");
const QString kRemoveHover = QStringLiteral(":/images/clouddisk/remove_discuss_member_hover.png");

QRect innerRect(const QRect &tile)
{
    return tile.adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin);
}

QString tileId(const QModelIndex &index)
{
    return index.data(ItemDataRole::RowId).toString();
}

} // namespace

DiscussMemberItemDelegate::DiscussMemberItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , _removeIconPath(kRemoveNormal)
{
    gAppInitDiscussionPictures();
}

QRect DiscussMemberItemDelegate::removeHitRect(const QRect &tile)
{
    // QRect::right() is left + width - 1, hence the + 1: on a tile 100 wide starting at x = 0,
    // right() is 99 and the button covers 76 to 99.
    return QRect(tile.right() - kRemoveSide + 1, tile.top(), kRemoveSide, kRemoveSide);
}

QSize DiscussMemberItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Less the margin of 12 on each side, this leaves 76 x 86 for the painted part, of which the
    // photo gets 66 x 61 and the name the bottom 20.
    return QSize(100, 110);
}

bool DiscussMemberItemDelegate::isRemovable(const QModelIndex &index) const
{
    const QString self = gAppCurrentUserId();
    // Row 0 holds the add-member entry or the owner when the user owns the discussion. The test
    // for an empty user id matters because an empty owner id would otherwise equal it.
    return !_readOnly && index.row() != 0 && tileId(index) != self && !self.isEmpty() && _ownerId == self;
}

void DiscussMemberItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QRect inner = innerRect(opt.rect);
    const bool selected = opt.state & QStyle::State_Selected;
    const bool hovered = opt.state & QStyle::State_MouseOver;

    painter->save();
    if (selected || hovered) {
        painter->fillRect(inner, QColor(QStringLiteral("#f1f6fc")));
        painter->setPen(QColor(QStringLiteral("#8fc0dd")));
        // A one pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // shrunk by 1 to keep the frame on the filled area.
        painter->drawRect(inner.adjusted(0, 0, -1, -1));
    }
    const QPixmap photo = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!photo.isNull())
        painter->drawPixmap(inner.adjusted(5, 5, -5, -kNameStrip), photo);

    // Drawn as text whatever it holds: a name with markup shows its markup.
    const QString name = index.data(Qt::DisplayRole).toString();
    // On a tile at y = 0 the inner part ends at 97, so the strip covers 78 to 97, right below the
    // photo, which ends at 77.
    const QRect strip(inner.left(), inner.bottom() - kNameStrip + 1, inner.width(), kNameStrip);
    painter->setFont(opt.font);
    painter->setPen(QColor(QStringLiteral("#383838")));
    painter->drawText(strip, Qt::AlignCenter, opt.fontMetrics.elidedText(name, Qt::ElideRight, inner.width()));

    const QRect button = removeHitRect(opt.rect);
    QStyle *style = QApplication::style();
    if (hovered && name != kAddMemberName && isRemovable(index)) {
        QStyleOptionButton remove;
        remove.rect = button;
        remove.features = QStyleOptionButton::Flat;
        remove.state = QStyle::State_Enabled;
        remove.icon = QIcon(_removeIconPath);
        remove.iconSize = button.size();
        style->drawControl(QStyle::CE_PushButton, &remove, painter, opt.widget);
    }
    if (index.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("is_owner")).toBool()) {
        QStyleOptionButton badge;
        badge.rect = QRect(QPoint(), QSize(kBadgeSide, kBadgeSide));
        // The badge is larger than the button (30 against 24), so centring it there makes it reach
        // 3 pixels beyond the button on each side.
        badge.rect.moveCenter(button.center());
        badge.state = QStyle::State_Enabled;
        badge.icon = QIcon(QPixmap(QStringLiteral(":/images/im/administrator.png"))
                               .scaled(kBadgeSide, kBadgeSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        badge.iconSize = badge.rect.size();
        style->drawControl(QStyle::CE_PushButtonLabel, &badge, painter, opt.widget);
    }
    painter->restore();

    // Sent at each paint of a selected tile, so receivers must cope with repeats. The cast is
    // needed because paint() is const and the signal is not.
    if (selected)
        emit const_cast<DiscussMemberItemDelegate *>(this)->selectMemberIndexPos(index, inner);
}

bool DiscussMemberItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                            const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The add-member entry has no id, so in row 0 it differs from a known owner id and gets the
    // hand; the owner's own tile in row 0 keeps the arrow.
    emit changeCursorShape(index.row() == 0 && tileId(index) != _ownerId);
    if (isRemovable(index)) {
        const bool mouseEvent = event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease;
        // The type is tested first because the cast is valid for mouse events only.
        const bool onButton =
            mouseEvent && removeHitRect(option.rect).contains(static_cast<QMouseEvent *>(event)->pos());
        if (event->type() == QEvent::MouseMove) {
            if (onButton)
                qDebug() << "QEvent::MouseMove";
            const QString path = onButton ? kRemoveHover : kRemoveNormal;
            // Repaints only when the pointer enters or leaves the button, not on each move within
            // it.
            if (path != _removeIconPath) {
                _removeIconPath = path;
                if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
                    view->viewport()->update(option.rect);
            }
        } else if (event->type() == QEvent::MouseButtonRelease && onButton) {
            emit removeMember(index);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
