/*
 * Paints a push button by hand: the style draws the face, then the icon goes on the left with the
 * title and the second line stacked beside it. event() hands paint and wheel events straight to
 * their handlers and leaves the others to QPushButton.
 */
#include "SubTitlePushButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QWheelEvent>

SubTitlePushButton::SubTitlePushButton(QWidget *parent)
    : QPushButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool SubTitlePushButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint:
        paintEvent(static_cast<QPaintEvent *>(event));
        break;
    case QEvent::Wheel:
        wheelEvent(static_cast<QWheelEvent *>(event));
        break;
    default:
        QPushButton::event(event);
        break;
    }
    return true;
}

void SubTitlePushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();

    QStyleOptionButton option;
    option.initFrom(this);
    // Kept aside because option.state is overwritten below.
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (hovered && isEnabled())
        painter.fillRect(area, QColor(QStringLiteral("#aedcf8")));
    if (isDown())
        option.state = QStyle::State_Sunken;
    else if (hovered)
        option.state = QStyle::State_MouseOver;
    else
        option.state = QStyle::State_Raised;
    if (isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    // The option carries no text or icon, so the style draws the face alone.
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    const QRect inner = area.adjusted(margin, margin, -margin, -margin);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QIcon::State state = isDown() ? QIcon::On : QIcon::Off;
    const QSize actual = icon().actualSize(iconSize(), mode, state);
    if (!actual.isEmpty()) {
        const QPixmap pixmap = icon().pixmap(actual, mode, state);
        painter.drawPixmap(inner.left() + margin, inner.top() + (inner.height() - actual.height()) / 2, pixmap);
    }

    QRect textArea = inner;
    // Reserves the full iconSize() width even when the picture is smaller or absent, so the text
    // does not shift with it.
    textArea.setLeft(inner.left() + margin + iconSize().width());
    QRect titleArea(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2 - 3);

    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setBold(false);
    painter.setFont(titleFont);
    painter.setPen(QColor(isEnabled() ? QStringLiteral("#1277c5") : QStringLiteral("#5d5d5d")));
    painter.drawText(titleArea, Qt::TextSingleLine | Qt::AlignBottom | Qt::AlignLeft, text());

    // bottom() is the last row inside the rectangle, so 6 leaves five rows free. With inner 48
    // rows high from row 0, the title takes rows 0 to 20 and the second line rows 26 to 46.
    titleArea.moveTop(titleArea.bottom() + 6);
    QFont subTitleFont(QStringLiteral("微软雅黑"));
    subTitleFont.setPixelSize(12);
    subTitleFont.setBold(false);
    painter.setFont(subTitleFont);
    painter.setPen(QColor(isEnabled() ? QStringLiteral("#585858") : QStringLiteral("#959595")));
    painter.drawText(titleArea, Qt::TextSingleLine | Qt::AlignTop | Qt::AlignLeft, _subTitle);
}
