/*
 * Renders a widget into an image, searches areas of an image for a given colour or for the
 * commonest one, and compares two colours by contrast.
 */
#include "WidgetPixels.h"

#include <QColor>
#include <QHash>
#include <QRect>
#include <QWidget>

#include <cmath>

int gTestPixelsNear(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are summed and alpha is ignored: a pixel off by 8, 8
            // and 7 (23) counts, one off by 8 in each (24) does not.
            if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                    + qAbs(pixel.blue() - colour.blue())
                < 24)
                ++count;
        }
    }
    return count;
}

QImage gTestRendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new image holds arbitrary pixels, and the widget may leave parts of itself unpainted.
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

QColor gTestCommonestColour(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    QRgb commonest = 0;
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Alpha is forced opaque so that pixels differing only in it count as one colour.
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            const int count = ++counts[pixel];
            if (count > most) {
                most = count;
                commonest = pixel;
            }
        }
    }
    return QColor::fromRgb(commonest);
}

namespace {

double relativeLuminance(const QColor &colour)
{
    auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

double gTestContrast(const QColor &one, const QColor &other)
{
    const double a = relativeLuminance(one) + 0.05;
    const double b = relativeLuminance(other) + 0.05;
    // The lighter one is divided by the darker, so the order of the arguments does not matter:
    // white and black give 1.05 / 0.05 = 21.
    return a > b ? a / b : b / a;
}
