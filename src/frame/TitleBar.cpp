/*
 * Puts behaviour behind the widgets that TitleBarForm builds: the close and minimise buttons act
 * on the parent window, the setters pass through to single widgets, and the mouse handlers move
 * the parent. A drag runs from press to release: the press stores the grabbed point and sets
 * _dragging, each move places the window from that point, and the release clears the flag.
 */
#include "TitleBar.h"

#include "HasNewMsgToolButton.h"
#include "TitleBarForm.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

namespace {

// Stands in for confining the cursor: a drag never takes it out of the primary screen's
// available area, so the window cannot be dragged out of reach.
QPoint keptInsideAvailableArea(const QPoint &global)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return global;
    const QRect area = screen->availableGeometry();
    if (area.isEmpty() || area.contains(global))
        return global;
    // right() and bottom() are the last pixels inside the area. With an area of 1920 x 1040 at (0,
    // 0), the point (500, 1060) becomes (500, 1039).
    const QPoint inside(qBound(area.left(), global.x(), area.right()), qBound(area.top(), global.y(), area.bottom()));
    // The real pointer is moved too, so that it stays on the point of the bar it grabbed.
    QCursor::setPos(inside);
    return inside;
}

} // namespace

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<TitleBarForm>())
{
    ui->setupUi(this);
    // The roll strip starts hidden; code that wants it shows it through the public ui.
    ui->_rollWidget->hide();
    if (parent) {
        connect(ui->closeButton, &QToolButton::clicked, parent, &QWidget::close);
        connect(ui->minimizeButton, &QToolButton::clicked, parent, &QWidget::showMinimized);
    }
}

// Defined here because deleting the form through unique_ptr needs the complete TitleBarForm, which
// the header only declares.
TitleBar::~TitleBar() = default;

void TitleBar::setTitle(const QString &title)
{
    ui->titleLabel->setText(title);
}

void TitleBar::setTitleIcon(const QString &resourcePath, const QSize &size)
{
    ui->titleIconLabel->setFixedSize(size);
    ui->titleIconLabel->setPixmap(QPixmap(resourcePath));
}

void TitleBar::setBackground(const QString &resourcePath)
{
    // Drawn once over the whole bar. A rule for every plain widget (".QWidget") would reach the
    // inner areas as well and draw the picture again, squeezed into each of them; an empty
    // url() in their own sheets does not stop that, so the rule names the background area.
    ui->_rectWidget->setStyleSheet(QStringLiteral("#_rectWidget {border-image: url(%1) no-repeat;}").arg(resourcePath));
    const QString none = QStringLiteral("border-image: url() no-repeat;");
    ui->_menuWidget->setStyleSheet(none);
    ui->_syncDiskWidget->setStyleSheet(none);
    ui->_rollWidget->setStyleSheet(none);
}

void TitleBar::setTitleLabelVisible(bool visible)
{
    ui->titleLabel->setVisible(visible);
}

void TitleBar::setTitleIconVisible(bool visible)
{
    ui->titleIconLabel->setVisible(visible);
}

void TitleBar::setCloudDiskButtonVisible(bool visible)
{
    ui->cloudDiskButton->setVisible(visible);
}

void TitleBar::setSyncDiskButtonVisible(bool visible)
{
    ui->syncDiskButton->setVisible(visible);
}

void TitleBar::setChatButtonVisible(bool visible)
{
    ui->chatButton->setVisible(visible);
}

void TitleBar::setDynamicButtonVisible(bool visible)
{
    ui->dynamicButton->setVisible(visible);
}

void TitleBar::setMenuButtonVisible(bool visible)
{
    ui->menuButton->setVisible(visible);
}

void TitleBar::setSetupButtonVisible(bool visible)
{
    ui->setupButton->setVisible(visible);
}

void TitleBar::setMinimizeButtonVisible(bool visible)
{
    ui->minimizeButton->setVisible(visible);
}

void TitleBar::setMaximizeButtonVisible(bool visible)
{
    ui->maximizeButton->setVisible(visible);
}

void TitleBar::setCloseButtonVisible(bool visible)
{
    ui->closeButton->setVisible(visible);
}

void TitleBar::setSyncStatusVisible(bool visible)
{
    ui->_syncDiskWidget->setVisible(visible);
}

void TitleBar::setDraggable(bool draggable)
{
    _draggable = draggable;
}

QToolButton *TitleBar::setupButton() const
{
    return ui->setupButton;
}

bool TitleBar::startsDrag(const QPoint &position) const
{
    // The labels lie deeper in the widget tree, so their corners are mapped to the bar's
    // coordinates before the test.
    const QWidget *areas[] = {ui->titleLabel, ui->titleIconLabel, ui->_rectWidget};
    for (const QWidget *area : areas) {
        const QRect inBar(area->mapTo(this, QPoint(0, 0)), area->size());
        if (inBar.contains(position))
            return true;
    }
    return false;
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_draggable)
        return;
    QWidget *window = parentWidget();
    // The grabbed point in the window's coordinates, which the move handler subtracts from the
    // global position. Grabbed at (100, 10) and moved to global (700, 410), the window goes to
    // (600, 400).
    _dragPosition = window ? mapTo(window, event->pos()) : event->pos();
    if (startsDrag(event->pos()))
        _dragging = true;
    event->accept();
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // Move events report the held buttons in buttons(); button() is empty for them.
    if (!(event->buttons() & Qt::LeftButton) || !_dragging || !_draggable)
        return;
    const QPoint global = keptInsideAvailableArea(event->globalPos());
    if (QWidget *window = parentWidget())
        window->move(global - _dragPosition);
    event->accept();
}

void TitleBar::mouseReleaseEvent(QMouseEvent *)
{
    // The release of any button ends the drag.
    _dragging = false;
}
