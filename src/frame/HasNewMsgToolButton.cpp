/*
 * Paints a flat tab by hand: a blue background when hovered or checked, then the centred white
 * text, and last the red mark, so that nothing covers it.
 */
#include "HasNewMsgToolButton.h"

#include <QPainter>
#include <QStyleOptionToolButton>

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

void HasNewMsgToolButton::paintEvent(QPaintEvent *)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    QPainter painter(this);
    if ((option.state & QStyle::State_MouseOver) || isChecked())
        painter.fillRect(rect(), QColor(QStringLiteral("#1760ac")));
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("微软雅黑"), 11));
    painter.drawText(option.rect, Qt::AlignCenter, text());
    if (!_hasNewMsg)
        return;
    const QPoint corner = rect().topRight();
    // For a button 100 wide the corner is (99, 0), so the square covers x 89 to 92 and y 8 to 11.
    painter.fillRect(QRect(corner.x() - 10, corner.y() + 8, 4, 4), Qt::red);
}
