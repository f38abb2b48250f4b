/*
 * Draws one level of the path and splits presses between its text and its arrow part. Presses are
 * handled in event(), ahead of QPushButton, and sent out as btnClicked or menuClicked with the
 * item's position. The setters that affect the look only store a value and ask for a repaint;
 * paintEvent then adjusts the width through fitWidth before it draws.
 */
#include "AddressBarItem.h"

#include "FrameLook.h"
#include "RichTextHelpers.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kTextPadding = 22;
constexpr int kRootExtraWidth = 25;
constexpr int kItemHeight = 32;

} // namespace

AddressBarItem::AddressBarItem(int index, QWidget *parent)
    : QPushButton(parent)
    , _index(index)
{
    gAppInitFrameResources();
    _rootPixmap = QPixmap(QStringLiteral(":/images/sendto/rootfolder.png"));
    setFixedHeight(kItemHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes Qt send the hover events on which event() sets the tool tip, and repaint when the
    // pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void AddressBarItem::setRoot(bool root)
{
    _isRoot = root;
    update();
}

void AddressBarItem::setClickable(bool clickable)
{
    _clickable = clickable;
}

void AddressBarItem::setMaxWidth(int width)
{
    _maxWidth = width;
    update();
}

void AddressBarItem::setRootPixmap(const QPixmap &pixmap)
{
    _rootPixmap = pixmap;
    update();
}

int AddressBarItem::widthForText(const QString &text) const
{
    // With a maximum of 90, a 50-pixel text gives 72 and an 80-pixel text gives 90. The root's
    // extra comes after the cap, so a root item can reach 115.
    const int width = qMin(fontMetrics().horizontalAdvance(text) + kTextPadding, _maxWidth);
    return _isRoot ? width + kRootExtraWidth : width;
}

void AddressBarItem::fitWidth()
{
    const int width = widthForText(text());
    // Runs on every paint, so the width is set only when it differs.
    if (minimumWidth() != width || maximumWidth() != width)
        setFixedWidth(width);
}

QString AddressBarItem::shownText() const
{
    const QFontMetrics metrics = fontMetrics();
    if (metrics.horizontalAdvance(text()) + kTextPadding <= _maxWidth)
        return text();
    // With a maximum of 90, texts up to 68 pixels return above; longer ones are cut to 75, so one
    // of 70 still comes back whole.
    return metrics.elidedText(text(), Qt::ElideRight, _maxWidth - kArrowWidth);
}

bool AddressBarItem::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Both flags must allow the press; otherwise it goes to QPushButton and neither signal is
        // sent.
        if (!_clickable || !isEnabled())
            break;
        const auto *press = static_cast<QMouseEvent *>(event);
        // At a width of 90, x from 0 to 74 is text and 75 to 89 is arrow. The mouse button is not
        // looked at, so a right press counts too.
        const QRect textPart = rect().adjusted(0, 0, -kArrowWidth, 0);
        // Keep the index: the receiver may replace the whole row, this item included.
        const int index = _index;
        if (textPart.contains(press->pos()))
            emit btnClicked(index);
        else
            emit menuClicked(index);
        // QPushButton does not see this press, so it neither goes down nor emits clicked() for it.
        return true;
    }
    case QEvent::HoverMove:
        // Folder names come from the server: shown literally, never as markup.
        setToolTip(gAppToolTipFromPlainText(text()));
        break;
    default:
        break;
    }
    return QPushButton::event(event);
}

void AddressBarItem::paintEvent(QPaintEvent *)
{
    fitWidth();

    QPainter painter(this);
    const bool hovered = underMouse() || testAttribute(Qt::WA_UnderMouse);
    painter.setPen(QColor(hovered ? QStringLiteral("#2673c5") : QStringLiteral("#676767")));
    int textLeft = 2;
    if (_isRoot) {
        const QRect pictureRect(2, 5, 23, height() - 10);
        if (!_rootPixmap.isNull())
            painter.drawPixmap(pictureRect, _rootPixmap.scaled(23, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        textLeft = 30;
    }
    // Starts right of the root picture, if there is one, and stops short of the arrow part.
    const QRect textRect(textLeft, 0, this->width() - kArrowWidth - textLeft, height());
    painter.drawText(textRect, Qt::AlignCenter, shownText());
    if (!icon().isNull())
        painter.drawPixmap(this->width() - 8, 11, icon().pixmap(10, 10));
}
