#include "HasNewMsgToolButton.h"

#include <QPainter>

HasNewMsgToolButton::HasNewMsgToolButton(QWidget *parent)
    : QToolButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HasNewMsgToolButton::setHasNewMsg(bool hasNewMsg)
{
    if (_hasNewMsg == hasNewMsg)
        return;
    _hasNewMsg = hasNewMsg;
    update();
}

void HasNewMsgToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!_hasNewMsg)
        return;
    const int diameter = 8;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(QColor(0xf0, 0x3c, 0x3c));
    painter.drawEllipse(QRectF(width() - diameter - 6, 4, diameter, diameter));
}
