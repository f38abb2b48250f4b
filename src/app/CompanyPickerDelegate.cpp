/*
 * Paints a row of the company list in layers: the panel, then the standard item with its shortened
 * text, then a check picture if the row is selected. Both paint() and elidedText() fill a fresh
 * copy of the option from the index, so the caller's option stays unchanged.
 */
#include "CompanyPickerDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

QString CompanyPickerDelegate::elidedText(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    // For a row 300 wide with a decoration 20 wide this leaves 300 - 20 - 65 = 215 pixels; a very
    // narrow row is held at 0 below.
    const int width = item.rect.width() - item.decorationSize.width() - 65;
    return item.fontMetrics.elidedText(item.text, Qt::ElideMiddle, qMax(0, width));
}

void CompanyPickerDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    // initStyleOption has just put the full text in, so the shortened one must be set after it.
    item.text = elidedText(option, index);
    const QWidget *widget = item.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect decoration = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget);
    const QRect mark(decoration.x() + 265, decoration.y() - 8, 20, 20);
    painter->save();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    if (item.state & QStyle::State_Selected) {
        const QPixmap check(QStringLiteral(":/images/login/choose_company.png"));
        // Keeps the proportions: a 40 x 20 picture becomes 20 x 10, centred in the mark.
        const QSize size = check.size().scaled(mark.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(mark.center());
        painter->drawPixmap(target, check);
    }
    painter->restore();
}
