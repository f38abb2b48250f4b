#include "FramelessBorder.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int kBorderWidth = 12;
constexpr int kDiagonalReach = 7;

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

BorderHit gAppFramelessBorderHit(const QPoint &local, const QSize &size, bool childOnDiagonal, bool maximised)
{
    if (maximised || childOnDiagonal)
        return {};
    BorderHit hit;
    hit.inBorder = true;
    // Where both sides of an axis are near (a tiny window), the right and the bottom one win.
    if (qAbs(local.x() - size.width()) <= kBorderWidth)
        hit.edges |= Qt::RightEdge;
    else if (qAbs(local.x()) <= kBorderWidth)
        hit.edges |= Qt::LeftEdge;
    if (qAbs(local.y() - size.height()) <= kBorderWidth)
        hit.edges |= Qt::BottomEdge;
    else if (qAbs(local.y()) <= kBorderWidth)
        hit.edges |= Qt::TopEdge;
    return hit;
}

FramelessResizer::FramelessResizer(QWidget *window, std::function<bool()> isMaximised)
    : QObject(window)
    , _window(window)
    , _isMaximised(std::move(isMaximised))
{
    // The native window exists from the first show on, and a change of flags may replace it.
    window->installEventFilter(this);
    watchNativeWindow();
}

void FramelessResizer::watchNativeWindow()
{
    QWindow *handle = _window->windowHandle();
    if (handle == _watched)
        return;
    if (_watched)
        _watched->removeEventFilter(this);
    _watched = handle;
    if (handle)
        handle->installEventFilter(this);
}

BorderHit FramelessResizer::hitAt(const QPoint &local) const
{
    bool childOnDiagonal = true;
    for (int k = -kDiagonalReach; k <= kDiagonalReach && childOnDiagonal; ++k)
        childOnDiagonal = _window->childAt(local + QPoint(k, k)) != nullptr;
    return gAppFramelessBorderHit(local, _window->size(), childOnDiagonal, _isMaximised && _isMaximised());
}

void FramelessResizer::showCursorFor(Qt::Edges edges)
{
    if (edges) {
        _window->setCursor(cursorFor(edges));
        _cursorSet = true;
    } else if (_cursorSet) {
        _window->unsetCursor();
        _cursorSet = false;
    }
}

bool FramelessResizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window) {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            watchNativeWindow();
        return false;
    }
    if (watched != _watched)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseMove && mouse->buttons() != Qt::NoButton)
        return false; // a drag under way (of the title bar, of a child) goes on undisturbed
    if (_isMaximised && _isMaximised()) {
        showCursorFor({});
        return false; // as the border was before
    }
    const BorderHit hit = hitAt(mouse->pos());
    _borderDrag = hit.inBorder;
    if (type == QEvent::MouseMove) {
        showCursorFor(hit.edges);
        return false;
    }
    if (mouse->button() != Qt::LeftButton || !hit.edges)
        return false;
    // Without a window manager (offscreen, a bare X server) nothing resizes: the press is
    // still the border's, not a child's.
    if (!_watched->startSystemResize(hit.edges))
        qDebug("the window system does not resize this window");
    return true;
}
