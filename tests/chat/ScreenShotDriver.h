#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>

class ScreenShotWidget;
class QToolButton;
class QWidget;

// Drives the screenshot tool as a user does: drags with the mouse, clicks its tool bar.
namespace ScreenShotDriver {

// A picture in which every pixel differs from its neighbours, so that any cut of it is
// known by its position.
QPixmap patternPicture(const QSize &size);
void move(ScreenShotWidget *tool, const QPoint &to, Qt::MouseButtons buttons = Qt::NoButton);
void drag(ScreenShotWidget *tool, const QPoint &from, const QPoint &to, Qt::MouseButton button = Qt::LeftButton);
// Types into a text box as the keyboard does; "\n" is the Return key.
void type(QWidget *box, const QString &text);
QToolButton *button(ScreenShotWidget *tool, const char *name);

} // namespace ScreenShotDriver
