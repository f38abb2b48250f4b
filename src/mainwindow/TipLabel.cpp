/*
 * Paints the tip by hand from _text, in the tool-tip colours that the constructor copies into the
 * label's own palette.
 */
#include "TipLabel.h"

#include <QPainter>
#include <QStyleOption>

TipLabel::TipLabel(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    // Tool-tip colours: the painting takes its pen from the palette.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    setPalette(colours);
    resize(175, 50);
}

void TipLabel::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    const QRect area = option.rect;
    QPainter painter(this);
    painter.setBrush(palette().window());
    // The outline falls one pixel beyond the rectangle's right and bottom edges, so without the -1
    // those two sides would be clipped.
    painter.drawRoundedRect(area.adjusted(0, 0, -1, -1), 4, 4, Qt::AbsoluteSize);
    painter.drawText(area.adjusted(9, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, _text);
}
