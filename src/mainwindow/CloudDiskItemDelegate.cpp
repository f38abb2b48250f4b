/*
 * Draws a square icon-view cell with the picture above a name strip, and lets the name be edited
 * in place. pictureRect fits the picture into what the strip leaves free; paint and
 * updateEditorGeometry use the same strip, so the editor lies over the drawn name. Editor text
 * travels through the model's edit role.
 */
#include "CloudDiskItemDelegate.h"

#include "CloudDiskTextEdit.h"

#include <QPainter>

namespace {

constexpr int kNameBand = 20;

} // namespace

CloudDiskItemDelegate::CloudDiskItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect CloudDiskItemDelegate::pictureRect(const QRect &cell, int itemSize, const QSize &picture)
{
    const int s = itemSize;
    const int w = picture.width();
    const int h = picture.height();
    // Small pictures are centred above the strip, not enlarged: 48 by 48 in a cell of 100 gets
    // margins of 26 at the sides and 16 above and below.
    if (w < s - kNameBand && h < s - kNameBand) {
        const int dx = (s - w) / 2;
        const int dy = (s - h - kNameBand) / 2;
        return cell.adjusted(dx, dy, -dx, -kNameBand - dy);
    }
    const double m = 0.9 * s;
    double width = w;
    double height = h;
    if (width > m) {
        height = height * m / width;
        width = m;
    }
    // Checked after the width limit, on the height already reduced. With itemSize 100, a 300 by
    // 600 picture first becomes 90 by 180, then 35 by 70, keeping its proportions.
    if (height > m - kNameBand) {
        width = width * (m - kNameBand) / height;
        height = m - kNameBand;
    }
    return cell.adjusted(int((s - width - 5) * 0.5), int((m - height - 16) * 0.5), int((s - width - 5) * -0.5),
                         int(-kNameBand - (m - height - kNameBand) * 0.5));
}

QSize CloudDiskItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(_itemSize, _itemSize);
}

void CloudDiskItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QRect cell = option.rect;

    painter->save();
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        painter->fillRect(cell, QColor(QStringLiteral("#f1f6fc")));
        painter->setPen(QColor(QStringLiteral("#8fc0dd")));
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    // Sent from within painting, so it repeats whenever a selected cell is redrawn.
    if (option.state & QStyle::State_Selected)
        emit selectedFilePos(index, cell);
    painter->restore();

    const QImage picture = index.data(Qt::DecorationRole).value<QPixmap>().toImage();
    if (!picture.isNull())
        painter->drawImage(pictureRect(cell, _itemSize, picture.size()), picture);

    painter->save();
    painter->setPen(QColor(QStringLiteral("#383838")));
    const QString name = item.fontMetrics.elidedText(item.text, Qt::ElideRight, cell.width());
    painter->drawText(cell.adjusted(0, cell.height() - kNameBand, 0, 0), Qt::AlignCenter, name);
    painter->restore();
}

void CloudDiskItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The base class is not called, so an editor of another type stays unfilled here and is not
    // written back in setModelData.
    if (auto *textEdit = qobject_cast<CloudDiskTextEdit *>(editor))
        textEdit->setPlainText(index.data(Qt::EditRole).toString());
}

void CloudDiskItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *textEdit = qobject_cast<CloudDiskTextEdit *>(editor))
        model->setData(index, textEdit->toPlainText(), Qt::EditRole);
}

void CloudDiskItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &) const
{
    // Covers just the name strip, leaving the picture visible during editing: in a cell 100 high
    // the editor takes the rows from 80 down.
    editor->setGeometry(option.rect.adjusted(0, option.rect.height() - kNameBand, 0, 0));
}
