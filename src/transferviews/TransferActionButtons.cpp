/*
 * Places, hit-tests and draws one or two buttons inside a table cell. Both handle and paint take
 * their rectangles from the same two functions, so what is drawn is what can be clicked. handle
 * turns mouse events into a Hit and remembers the index it last saw, which paint then uses to
 * choose the cell whose buttons may look raised.
 */
#include "TransferActionButtons.h"

#include "ItemDataRoles.h"
#include "TransferViewsLook.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>

namespace {

constexpr int RaisedState = 2;

// Accepts a pixmap, a picture's path or an icon; a value that converts to none of these gives an
// empty icon.
QIcon iconOf(const QVariant &value)
{
    if (value.userType() == QMetaType::QPixmap)
        return QIcon(value.value<QPixmap>());
    if (value.userType() == QMetaType::QString)
        return QIcon(value.toString());
    return value.value<QIcon>();
}

} // namespace

TransferActionButtons TransferActionButtons::mainWindowButtons(bool showFirstButton)
{
    return TransferActionButtons(25, 0, showFirstButton);
}

TransferActionButtons TransferActionButtons::dialogButtons(bool showFirstButton)
{
    return TransferActionButtons(20, 10, showFirstButton);
}

TransferActionButtons::TransferActionButtons(int buttonSize, int inset, bool showFirstButton)
    : _buttonSize(buttonSize)
    , _inset(inset)
    , _showFirstButton(showFirstButton)
{
}

QRect TransferActionButtons::firstButtonRect(const QRect &cell) const
{
    // The free width is split into three equal gaps. In a cell 110 wide with 25 px buttons, d is
    // 20: the first button starts at 20, the second at 65.
    const int d = (cell.width() - 2 * _buttonSize) / 3;
    const int e = (cell.height() - _buttonSize) / 2;
    // The inset moves the button right without resizing it; the second one moves left by as much.
    // With size 20, inset 10 and a cell 100 wide, they start at 30 and 50 and just touch.
    return cell.adjusted(d + _inset, e, -(2 * d + _buttonSize - _inset), -e);
}

QRect TransferActionButtons::secondButtonRect(const QRect &cell) const
{
    const int e = (cell.height() - _buttonSize) / 2;
    // Alone, the second button is centred and the inset plays no part.
    if (!_showFirstButton) {
        const int side = (cell.width() - _buttonSize) / 2;
        return cell.adjusted(side, e, -side, -e);
    }
    const int d = (cell.width() - 2 * _buttonSize) / 3;
    return cell.adjusted(2 * d + _buttonSize - _inset, e, -(d + _inset), -e);
}

TransferActionButtons::Hit TransferActionButtons::handle(const QEvent *event, const QRect &cell,
                                                         const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) {
        _firstButtonState = RaisedState;
        _secondButtonState = RaisedState;
        return None;
    }
    const QPoint pos = static_cast<const QMouseEvent *>(event)->pos();
    // With the first button hidden this holds at every position, so the early return below is not
    // taken and the index is remembered even for a click beside the button.
    const bool inFirst = !_showFirstButton || firstButtonRect(cell).contains(pos);
    if (!inFirst)
        _firstButtonState = RaisedState;
    const bool inSecond = secondButtonRect(cell).contains(pos);
    if (!inSecond) {
        _secondButtonState = RaisedState;
        if (!inFirst)
            return None;
    }
    Hit hit = None;
    // A press only records the index; a hit is reported on release. The flag is tested again here
    // because inFirst is also true when there is no first button.
    if (type == QEvent::MouseButtonRelease) {
        if (_showFirstButton && firstButtonRect(cell).contains(pos))
            hit = First;
        else if (inSecond)
            hit = Second;
    }
    _pressedIndex = index;
    return hit;
}

void TransferActionButtons::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    gAppInitTransferViewPictures();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const bool pressed = _pressedIndex.isValid() && index == _pressedIndex;
    const auto drawButton = [&](const QRect &rect, const QIcon &icon, int buttonState) {
        QStyleOptionButton button;
        button.rect = rect;
        button.icon = icon;
        // The icon gets the whole button rectangle, so the cell's height and width decide the
        // space it has.
        button.iconSize = rect.size();
        button.features = QStyleOptionButton::Flat;
        button.state = QStyle::State_Enabled;
        if (pressed && buttonState == RaisedState)
            button.state |= QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
    };
    if (_showFirstButton)
        drawButton(firstButtonRect(option.rect), iconOf(index.data(ItemDataRole::ActionIconRole)), _firstButtonState);
    drawButton(secondButtonRect(option.rect), QIcon(QStringLiteral(":/images/fileTransferManage/btn_delete.png")),
               _secondButtonState);
}
