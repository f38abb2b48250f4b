#include "NewMsgPushButton.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace {
// The widest the text gets, however wide the strip is.
constexpr int kLongestText = 630;
// The text starts this far in from the left edge.
constexpr int kTextIndent = 8;
} // namespace

NewMsgPushButton::NewMsgPushButton(QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QString NewMsgPushButton::displayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, kLongestText);
}

void NewMsgPushButton::paintEvent(QPaintEvent *)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#edf6ff")));
    painter.setPen(QColor(QStringLiteral("#6c6c6c")));
    painter.setFont(font());
    painter.drawText(option.rect.adjusted(kTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}
