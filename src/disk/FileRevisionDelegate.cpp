/*
 * Paints the rows of the version list: a pale fill for the selected row, an icon in the first
 * column, a shortened name in the second and the standard drawing in the others. Each cell paints
 * its own piece of the fill and of the line below the row, and the pieces join up across the
 * columns.
 */
#include "FileRevisionDelegate.h"

#include "ShellHelpers.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int kRowHeight = 60;
constexpr int kIconLeft = 14;
constexpr int kLineMargin = 15;
// Index of the last of five columns; it must follow the model, or the line's right margin lands in
// the wrong cell.
constexpr int kLastColumn = 4;
const QColor kSelected(QStringLiteral("#fffce9"));
const QColor kLine(QStringLiteral("#c0c0c0"));

} // namespace

FileRevisionDelegate::FileRevisionDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QSize FileRevisionDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void FileRevisionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &viewOption,
                                 const QModelIndex &index) const
{
    // The whole row shows the choice; a focus frame around one cell would only clutter it.
    QStyleOptionViewItem option = viewOption;
    option.state &= ~QStyle::State_HasFocus;
    // Leaves out the top and right pixel rows of the cell. In a cell 60 px high starting at 0, the
    // fill covers 1 to 59.
    const QRect shrunk = option.rect.adjusted(0, 1, -1, 0);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(shrunk, kSelected);

    if (index.column() == 0)
        paintIcon(painter, option, index);
    else if (index.column() == 1)
        paintName(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);

    // The line is drawn last, over the fill and the content. Only the outer ends are drawn in by
    // 15 px; between them the pieces meet.
    const QRect cell = option.rect;
    const int left = index.column() == 0 ? cell.left() + kLineMargin : cell.left();
    const int right = index.column() == kLastColumn ? cell.right() - kLineMargin : cell.right();
    painter->save();
    painter->setPen(kLine);
    painter->drawLine(QPoint(left, cell.bottom()), QPoint(right, cell.bottom()));
    painter->restore();
}

void FileRevisionDelegate::paintIcon(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // In this column the decoration role is read as a text from which the picture is looked up,
    // not as an icon.
    const QPixmap icon = gAppFileIconPixmap(index.data(Qt::DecorationRole).toString());
    // White goes only under unselected rows; otherwise it would cover the selection fill painted
    // before.
    if (!(option.state & QStyle::State_Selected))
        painter->fillRect(option.rect.adjusted(0, 1, -1, 0), Qt::white);
    // Centres the icon: in a 60 px cell a 32 px icon starts 30 - 16 = 14 px below the top.
    const int top = option.rect.top() + option.rect.height() / 2 - icon.height() / 2;
    painter->drawPixmap(option.rect.left() + kIconLeft, top, icon);
}

void FileRevisionDelegate::paintName(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Has to follow initStyleOption, which sets the text from the model. Cutting in the middle
    // keeps the start and the end of a long name readable.
    item.text = item.fontMetrics.elidedText(item.text.trimmed(), Qt::ElideMiddle,
                                            item.rect.width() - item.decorationSize.width());
    // The option may come without a widget; the application's style then does the drawing.
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    painter->save();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    painter->restore();
}
