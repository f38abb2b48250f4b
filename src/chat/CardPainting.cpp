#include "CardPainting.h"

QRect gCardFrameRect(const QRect &cardRect)
{
    return cardRect.adjusted(9, 9, -10, -10);
}

QColor gCardFrameColour()
{
    return QColor(QStringLiteral("#8fc0ed"));
}

CardPointer gCardPointer(const QRect &frame, int direction)
{
    // The base of the triangle lies inside the card's white area, so only the two sides
    // that leave the frame show.
    switch (direction) {
    case 0: {
        const QPoint c = frame.topLeft();
        return {QPolygon({c + QPoint(2, 20), c + QPoint(2, 34), c + QPoint(-9, 27)}), Qt::white};
    }
    case 1: {
        const QPoint c = frame.bottomLeft();
        return {QPolygon({c + QPoint(2, -20), c + QPoint(2, -34), c + QPoint(-9, -27)}), QColor(QStringLiteral("#FFEEE9"))};
    }
    case 2: {
        const QPoint c = frame.topRight();
        return {QPolygon({c + QPoint(-1, 20), c + QPoint(-1, 34), c + QPoint(10, 27)}), Qt::white};
    }
    default: {
        const QPoint c = frame.bottomRight();
        return {QPolygon({c + QPoint(-1, -20), c + QPoint(-1, -34), c + QPoint(10, -27)}), QColor(QStringLiteral("#FFEEE9"))};
    }
    }
}
