/*
 * Draws a row of the detail list from the model's roles, with the column positions worked out by
 * static functions that depend on nothing but their arguments. paint combines those with
 * _rowHeight and _shareListMode, which the owner sets from outside. Painting a selected row also
 * emits its index and rectangle.
 */
#include "CloudDiskFileDetailDelegate.h"

#include "FormatHelpers.h"
#include "ItemDataRoles.h"

#include <QPainter>

CloudDiskFileDetailDelegate::CloudDiskFileDetailDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect CloudDiskFileDetailDelegate::iconRect(const QRect &row, int rowHeight)
{
    // Fractions are cut off, not rounded: a row height of 22 gives an icon of 19 by 17, placed 5
    // right and 2 down.
    return QRect(row.x() + 5, int(row.y() + 0.1 * rowHeight), int(0.9 * rowHeight), int(0.8 * rowHeight));
}

int CloudDiskFileDetailDelegate::nameIndent(int rowHeight, bool isFolder, bool shareListMode)
{
    if (shareListMode)
        return rowHeight + 11;
    return isFolder ? rowHeight + 10 : rowHeight + 1;
}

int CloudDiskFileDetailDelegate::nameWidth(int rowWidth, int rowHeight)
{
    // Ends the name before the size column even at the largest indent. For a row 650 wide and 22
    // high this is 391, so a folder name starting at 32 stops by 423, and the size starts at 435.
    return int(0.67 * rowWidth - 2 * rowHeight);
}

int CloudDiskFileDetailDelegate::sizeIndent(int rowWidth)
{
    return int(0.67 * rowWidth);
}

int CloudDiskFileDetailDelegate::timeIndent(int rowWidth)
{
    return int(0.8 * rowWidth);
}

QSize CloudDiskFileDetailDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), _rowHeight);
}

void CloudDiskFileDetailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const bool isFolder = index.data(ItemDataRole::CloudIsFolder).toBool();
    const qint64 size = index.data(ItemDataRole::CloudSize).toLongLong();
    const QRect row = option.rect;
    const int width = row.width();
    const int textFlags = Qt::AlignLeft | Qt::AlignVCenter;

    painter->save();
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        painter->fillRect(row, QColor(QStringLiteral("#f1f6fc")));
        painter->setPen(QColor(QStringLiteral("#4fa1f7")));
        // One less on the right and bottom, as drawRect's outline falls a pixel outside the
        // rectangle there.
        painter->drawRect(row.adjusted(0, 0, -1, -1));
    }
    // Emitted on each repaint of a selected row, not once per selection, so receivers must expect
    // repeats.
    if (option.state & QStyle::State_Selected)
        emit selectedFilePos(index, row);
    painter->restore();

    // Set after the restore that drops the highlight pen, so selected rows get the same text
    // colour.
    painter->setPen(QColor(QStringLiteral("#383838")));
    const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!icon.isNull())
        painter->drawPixmap(iconRect(row, _rowHeight), icon);

    painter->save();
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString name = item.fontMetrics.elidedText(item.text, Qt::ElideRight, nameWidth(width, _rowHeight));
    painter->drawText(row.adjusted(nameIndent(_rowHeight, isFolder, _shareListMode), 0, 0, 0), textFlags, name);
    painter->restore();

    if (!isFolder)
        painter->drawText(row.adjusted(sizeIndent(width), 0, 0, 0), textFlags, gAppFormatFileSize(size, true, 2));

    painter->save();
    painter->drawText(row.adjusted(timeIndent(width), 0, 0, 0), textFlags,
                      index.data(ItemDataRole::CloudModifiedTime).toString());
    painter->restore();
}
