#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QSize;
class QPoint;
class QWidget;
class QWindow;

// Where a press on a frameless window resizes it.
struct BorderHit
{
    bool inBorder = false; // the window, not a child, takes the press (edges may still be none)
    Qt::Edges edges;
};

// The resize hit test of a frameless window: within 12 pixels of a side that side moves, two
// sides at a corner. local: the position in the window; size: the window's;
// childOnDiagonal: each point (x+k, y+k) for k in -7..7 lies on a child, which then takes the
// press; a maximised window is not resized.
BorderHit gAppFramelessBorderHit(const QPoint &local, const QSize &size, bool childOnDiagonal, bool maximised);

// Makes a frameless window resizable by its border: watches the window's native window, which
// sees the mouse before any child, lets the window system resize it on a press inside the
// border and shows the matching cursor while the pointer moves over the border.
class FramelessResizer : public QObject
{
    Q_OBJECT
public:
    FramelessResizer(QWidget *window, std::function<bool()> isMaximised);

    // The last position the pointer moved or pressed at was inside the border.
    bool borderDrag() const { return _borderDrag; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchNativeWindow();
    BorderHit hitAt(const QPoint &local) const;
    void showCursorFor(Qt::Edges edges);

    QWidget *_window;
    std::function<bool()> _isMaximised;
    QPointer<QWindow> _watched;
    bool _borderDrag = false;
    bool _cursorSet = false;
};
