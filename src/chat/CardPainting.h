#pragma once

#include <QColor>
#include <QPolygon>
#include <QRect>

// The contact card's balloon as plain geometry, so it can be checked without a widget: a
// frame inside the card and a triangular pointer on one of its sides.
struct CardPointer
{
    QPolygon triangle;
    QColor fill;
};

// The frame: the card shrunk by 9 px at the left and top and by 10 px at the right and
// bottom, which leaves room for the pointer on either side.
QRect gCardFrameRect(const QRect &cardRect);
// The frame's colour, also the pointer's outline.
QColor gCardFrameColour();
// The pointer for a direction: 0 left near the top, 1 left near the bottom, 2 right near the
// top, 3 (and any other value) right near the bottom.
CardPointer gCardPointer(const QRect &frame, int direction);
