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
// The colour most pixels of the area have: the background that texts stand on.
QColor gTestCommonestColour(const QImage &image, const QRect &area);
// How far apart two colours are for the eye, as the ratio of their relative luminances (each
// plus 0.05): 1 for the same, 21 for black on white. Body text wants 4.5, a short bold or
// large label 3; blue text on a blue selection comes out below 2.
double gTestContrast(const QColor &one, const QColor &other);
