#include "ScreenShotDriver.h"

#include "ScreenShotWidget.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>

namespace ScreenShotDriver {

QPixmap patternPicture(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));
    }
    return QPixmap::fromImage(image);
}

void move(ScreenShotWidget *tool, const QPoint &to, Qt::MouseButtons buttons)
{
    // Sent to the tool itself: QTest's move goes through the cursor, which cannot leave the
    // screen, and a drag past the screen's edge is what some tests are about.
    QMouseEvent event(QEvent::MouseMove, to, tool->mapToGlobal(to), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(tool, &event);
}

void drag(ScreenShotWidget *tool, const QPoint &from, const QPoint &to, Qt::MouseButton button)
{
    QTest::mousePress(tool, button, Qt::NoModifier, from);
    // In small steps, as a hand moves.
    const int steps = qMax(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())) / 4 + 1;
    for (int i = 1; i <= steps; ++i)
        move(tool, from + (to - from) * i / steps, button);
    QTest::mouseRelease(tool, button, Qt::NoModifier, to);
}

void type(QWidget *box, const QString &text)
{
    for (const QChar c : text) {
        const int key = c == QLatin1Char('\n') ? int(Qt::Key_Return) : 0;
        const QString typed = c == QLatin1Char('\n') ? QStringLiteral("\r") : QString(c);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QApplication::sendEvent(box, &release);
    }
}

QToolButton *button(ScreenShotWidget *tool, const char *name)
{
    return tool->findChild<QToolButton *>(QString::fromLatin1(name));
}

} // namespace ScreenShotDriver
