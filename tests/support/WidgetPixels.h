#pragma once

#include <QImage>

class QColor;
class QRect;
class QWidget;

// Reading what a widget painted, for the tests of painted widgets.
// The pixels of the area within a small distance of the colour: text is anti-aliased, so only
// its core pixels carry the pen.
int gTestPixelsNear(const QImage &image, const QRect &area, const QColor &colour);
// The widget rendered onto white, at its size.
QImage gTestRendered(QWidget &widget);
