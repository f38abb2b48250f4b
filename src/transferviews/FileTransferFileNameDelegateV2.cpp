/*
 * Draws the name through the widget's style after shortening the text itself.
 */
#include "FileTransferFileNameDelegateV2.h"

#include <QApplication>
#include <QPainter>

void FileTransferFileNameDelegateV2::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Leaves room for the decoration: a 200 px cell with a 16 px decoration gives the text 184 px.
    const int width = opt.rect.width() - opt.decorationSize.width();
    opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideMiddle, width);
    // An option without a widget falls back to the application's style.
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}
