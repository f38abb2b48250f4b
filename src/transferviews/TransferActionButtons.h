#pragma once

#include <QPersistentModelIndex>
#include <QRect>

class QEvent;
class QPainter;
class QStyleOptionViewItem;

// The two buttons of a transfer row's action cell (start or pause, and delete): where they
// sit, how they look and which of them a mouse release hits. The main window's lists use
// 25 px buttons; the transfer manager dialog 20 px ones, moved 10 px inwards. Value type: each
// action delegate keeps one and routes its paint and editorEvent through it.
class TransferActionButtons
{
public:
    enum Hit { None, First, Second };

    // The main window's lists: 25 px buttons.
    static TransferActionButtons mainWindowButtons(bool showFirstButton);
    // The transfer manager dialog: 20 px buttons, 10 px further in.
    static TransferActionButtons dialogButtons(bool showFirstButton);

    TransferActionButtons(int buttonSize, int inset, bool showFirstButton);

    // With d = (w − 2·size) / 3 and e = (h − size) / 2, the first button is the cell shrunk by
    // d + inset on the left and 2d + size − inset on the right, the second by 2d + size − inset
    // on the left and d + inset on the right; without the first button the second is centred.
    // The height is the cell's less 2e (one pixel more than the button when h − size is odd).
    QRect firstButtonRect(const QRect &cell) const;
    QRect secondButtonRect(const QRect &cell) const;

    // Handles an event the view gave the delegate for a cell. Presses and releases over the
    // buttons are kept from the view; only a release over a button clicks it. Every other event
    // (and a position off a button) gives the buttons the raised look.
    Hit handle(const QEvent *event, const QRect &cell, const QModelIndex &index);

    // Draws the buttons as flat push buttons: the first with the row's ActionIconRole icon
    // (when shown), the second with the delete icon.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool showFirstButton() const { return _showFirstButton; }
    QModelIndex pressedIndex() const { return _pressedIndex; }
    int firstButtonState() const { return _firstButtonState; }
    int secondButtonState() const { return _secondButtonState; }

private:
    int _buttonSize;
    int _inset;
    bool _showFirstButton;
    // The cell of the last press or release handled; the button states show on it only.
    QPersistentModelIndex _pressedIndex;
    // 1 plain, 2 raised.
    int _firstButtonState = 1;
    int _secondButtonState = 1;
};
