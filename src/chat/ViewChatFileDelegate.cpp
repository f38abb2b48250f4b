/*
 * Draws each file as an icon, a name and a save button that is only painted text, with no widget
 * behind it. Painting and mouse handling therefore share the static rectangle methods, and a
 * change there moves both the drawing and the clickable area. Mouse moves record the hovered row
 * and announce a data change, which makes the view call paint again with the new colour.
 */
#include "ViewChatFileDelegate.h"

#include "ItemDataRoles.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

const int kNameWidth = 180;

} // namespace

ViewChatFileDelegate::ViewChatFileDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect ViewChatFileDelegate::iconRect(const QRect &row)
{
    // Corners are inclusive, so the square is 50 pixels wide; it is also 50 high in a row of 60.
    return QRect(QPoint(row.left() + 10, row.top() + 5), QPoint(row.left() + 59, row.bottom() - 5));
}

QRect ViewChatFileDelegate::textRect(const QRect &row)
{
    return QRect(QPoint(row.left() + 70, row.top() + 5), QPoint(row.right() + 240, row.bottom() - 5));
}

QRect ViewChatFileDelegate::buttonRect(const QRect &row)
{
    // In a row 300 wide starting at 0, the button spans 220 to 279.
    return QRect(QPoint(row.left() + row.width() - 80, row.top() + 15), QPoint(row.right() - 20, row.bottom() - 15));
}

void ViewChatFileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPen keptPen = painter->pen();
    const QRect row = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(row, QColor(QStringLiteral("#dbeefa")));

    // Centred in the icon square.
    const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
    // A 32-pixel icon gives 9, so it is drawn from left + 19 to left + 50 at its own size.
    const int dx = (50 - icon.width()) / 2;
    const int dy = (50 - icon.height()) / 2;
    painter->drawPixmap(QRect(QPoint(row.left() + 10 + dx, row.top() + 5 + dy),
                              QPoint(row.left() + 59 - dx, row.bottom() - 5 - dy)),
                        icon);

    QStyleOptionViewItem textOption(option);
    // Loads the index's own font into the copy, so the name is elided with matching metrics.
    initStyleOption(&textOption, index);
    const QString name = textOption.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString().trimmed(),
                                                           Qt::ElideRight, kNameWidth);
    painter->setPen(keptPen);
    painter->drawText(textRect(row), Qt::AlignLeft | Qt::AlignVCenter, name);

    const bool hovered = _hovered.isValid() && _hovered.row() == index.row();
    painter->setPen(QColor(hovered ? QStringLiteral("#0000ff") : QStringLiteral("#2673c4")));
    painter->drawText(buttonRect(row), Qt::AlignCenter, QStringLiteral("另存为"));
    painter->setPen(keptPen);
}

bool ViewChatFileDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    const QRect row = option.rect;
    if (event->type() == QEvent::MouseMove) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (textRect(row).contains(mouse->pos())) {
            QToolTip::hideText();
            QToolTip::showText(mouse->globalPos(), index.data(ItemDataRole::CloudToolTip).toString());
        }
        // Copied before _hovered is overwritten, so the row just left can be repainted as well.
        const QModelIndex previous = _hovered;
        if (buttonRect(row).contains(mouse->pos())) {
            QToolTip::hideText();
            emit changeCursor(true);
            _hovered = index;
        } else {
            _hovered = QModelIndex();
            emit changeCursor(false);
        }
        // The button's colour follows the pointer.
        if (model) {
            emit model->dataChanged(index, index);
            if (previous.isValid() && previous != index)
                emit model->dataChanged(previous, previous);
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (buttonRect(row).contains(mouse->pos())) {
            qDebug() << "btnRect:: clicked";
            // Exactly one of the two signals is sent per release, so saving a row does not also
            // open it.
            emit saveAsBtnClicked(index);
        } else {
            emit itemClicked(index);
            qDebug() << "file clicked";
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
