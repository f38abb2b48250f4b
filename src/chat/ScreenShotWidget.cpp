/*
 * Turns mouse and keyboard input on a still picture of the screen into a marked-up cutout. The
 * press, move and release handlers change shared state (selection, tool, edge flags, shape under
 * way) and ask for an update; paintEvent draws the view from that state. An x of -1 stands for no
 * selection or no shape under way. A move without a button records which edges are within reach,
 * and the next drag uses that record to choose between moving and resizing. Typed text lives in
 * child widgets and gets into the result because the finished picture is grabbed from the widget
 * itself.
 */
#include "ScreenShotWidget.h"

#include "VekTextEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include <cmath>

namespace {

const QColor kBlue(Qt::blue);
const QColor kRed(Qt::red);
// How near an edge of the selection the mouse takes it for resizing.
const int kEdgeReach = 5;
// Matches the smallest size onTextChanged gives: 60 px wide and 35 px high for one short line.
const QSize kTextBoxSize(60, 35);

} // namespace

// The selection starts as a single pixel at (-1, -1), which hasSelection() takes for none because
// its x is negative.
ScreenShotWidget::ScreenShotWidget(const QPixmap &screen, QWidget *parent)
    : QWidget(parent)
    , _screen(screen)
    , _selection(QPoint(-1, -1), QPoint(-1, -1))
{
    // Registers the resource by hand, which Qt needs when the pictures are linked in from a static
    // library.
    Q_INIT_RESOURCE(screenshot);
    // Without tracking, moves arrive only while a button is held, and neither the magnifier nor
    // the cursor shape would follow the free mouse.
    setMouseTracking(true);
    // With one widget unit for each picture pixel, _selection can be used unchanged to copy out of
    // _screen.
    resize(_screen.size());
    buildTextEdit();
    buildToolBar();
}

ScreenShotWidget::~ScreenShotWidget() = default;

QPixmap ScreenShotWidget::grabPrimaryScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qWarning() << "no screen to capture: the screenshot tool does not open";
        return QPixmap();
    }
    // Window id 0 stands for the whole screen.
    const QPixmap grab = screen->grabWindow(0);
    if (grab.isNull())
        qWarning() << "the screen" << screen->name() << "cannot be grabbed: the screenshot tool does not open";
    return grab;
}

void ScreenShotWidget::buildTextEdit()
{
    _textEdit = new VekTextEdit(this);
    _textEdit->setObjectName(QStringLiteral("_textEdit"));
    _textEdit->hide();
    // Leaves out the flag for selecting by mouse, so a drag over the box does not mark text;
    // dragging moves the box through dragMoveEditSlot.
    _textEdit->setTextInteractionFlags(Qt::TextEditable);
    // No scroll bars: onTextChanged resizes the box to its text instead.
    _textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _textEdit->resize(kTextBoxSize);
    QPalette palette = _textEdit->palette();
    // The screen picture shows through the box while the user types.
    palette.setColor(QPalette::Base, Qt::transparent);
    _textEdit->setPalette(palette);
    _textEdit->setStyleSheet(QStringLiteral("QTextEdit{ border: 1px solid #222222; }"
                                            "QTextEdit{font-family:'Microsoft YaHei'; font-size:14px;color:#ff0000;}"));
    connect(_textEdit, &QTextEdit::textChanged, this, &ScreenShotWidget::onTextChanged);
    connect(_textEdit, &VekTextEdit::dragMoveEdit, this, &ScreenShotWidget::dragMoveEditSlot);
}

// Appends the button to the tool bar's layout, so that layout must exist before the first call,
// and the order of the calls is the order on screen.
QToolButton *ScreenShotWidget::addToolButton(const char *name, const QString &tip, const QString &image,
                                             bool checkable)
{
    auto *button = new QToolButton(_toolBar);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(28, 25);
    button->setToolTip(tip);
    button->setCheckable(checkable);
    button->setStyleSheet(QStringLiteral("QToolButton{border-image:url(%1);}"
                                         "QToolButton:hover,QToolButton:checked{background-color:#176099;}")
                              .arg(image));
    _toolBar->layout()->addWidget(button);
    return button;
}

void ScreenShotWidget::buildToolBar()
{
    _toolBar = new QWidget(this);
    _toolBar->setObjectName(QStringLiteral("_toolBar"));
    // A plain QWidget paints its style-sheet background only when asked to.
    _toolBar->setAttribute(Qt::WA_StyledBackground);
    _toolBar->setFixedSize(152, 27);
    // The leading dot limits the rule to plain QWidget objects; without it the tool buttons would
    // get the border and background too.
    _toolBar->setStyleSheet(QStringLiteral(".QWidget{border:1px solid #0000aa;background-color:#1760df;}"));
    auto *layout = new QHBoxLayout(_toolBar);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(3);
    _rectButton = addToolButton("_rectButton", QStringLiteral("矩形工具"),
                                QStringLiteral(":/images/screenshot/screenshot_rect.png"), true);
    _arrowButton = addToolButton("_arrowButton", QStringLiteral("箭头工具"),
                                 QStringLiteral(":/images/screenshot/screenshot_arrow.png"), true);
    _textButton = addToolButton("_textButton", QStringLiteral("文字工具"),
                                QStringLiteral(":/images/screenshot/screenshot_text.png"), true);
    // Quit and finish act at once and hold no state, so they are not checkable and chooseTool does
    // not need to know them.
    QToolButton *quit = addToolButton("_quitButton", QStringLiteral("退出截图"),
                                      QStringLiteral(":/images/screenshot/screenshot_quit.png"), false);
    QToolButton *finish = addToolButton("_finishButton", QStringLiteral("完成截图"),
                                        QStringLiteral(":/images/screenshot/screenshot_save.png"), false);
    connect(_rectButton, &QToolButton::clicked, this, &ScreenShotWidget::onClickRectangleBtn);
    connect(_arrowButton, &QToolButton::clicked, this, &ScreenShotWidget::onClickDrawRoundBtn);
    connect(_textButton, &QToolButton::clicked, this, &ScreenShotWidget::onClickTextEditBtn);
    connect(quit, &QToolButton::clicked, this, &ScreenShotWidget::onclickCancelBtn);
    connect(finish, &QToolButton::clicked, this, &ScreenShotWidget::captureScreenShot);
    _toolBar->hide();
    // Lets eventFilter reset the cursor when the mouse comes onto the bar.
    _toolBar->installEventFilter(this);
}

// The buttons are in no exclusive group, so this sets all three to leave exactly one down. A click
// on the active tool, which has just unchecked its own button, checks it again: once a tool is
// chosen, there is no way back to NoTool.
void ScreenShotWidget::chooseTool(Tool tool)
{
    _tool = tool;
    _rectButton->setChecked(tool == RectangleTool);
    _arrowButton->setChecked(tool == ArrowTool);
    _textButton->setChecked(tool == TextTool);
}

void ScreenShotWidget::onClickRectangleBtn()
{
    chooseTool(RectangleTool);
    // Text still in the box is frozen where it stands before the box is hidden.
    commitTextEdit();
}

void ScreenShotWidget::onClickDrawRoundBtn()
{
    chooseTool(ArrowTool);
    commitTextEdit();
}

void ScreenShotWidget::onClickTextEditBtn()
{
    chooseTool(TextTool);
    // Fixed, or the size the last text gave it would hold the box.
    _textEdit->setFixedSize(kTextBoxSize);
}

void ScreenShotWidget::onclickCancelBtn()
{
    close();
}

// Takes two opposite corners in any order. QRect counts both end pixels, hence the + 1: x values
// 30 and 10 give left 10, width 21 and right 30, and two equal points give a selection of one
// pixel.
void ScreenShotWidget::updateSelection(const QPoint &a, const QPoint &b)
{
    if (_selecting)
        _toolBar->hide();
    _selection = QRect(qMin(a.x(), b.x()), qMin(a.y(), b.y()), std::abs(a.x() - b.x()) + 1,
                       std::abs(a.y() - b.y()) + 1);
    // The undimmed cutout that paintEvent lays over the darkened screen.
    _selectionImage = _screen.copy(_selection);
    placeToolBar();
    update();
}

// Puts the bar 5 px below the selection, or above it where the bottom of the widget is too near.
// At a height of 768, a selection ending at 700 gets the bar at 705; one from 300 to 750 would
// need 755 + 27 = 782, so the bar goes to 300 - 5 - 27 = 268. Where there is no room above either,
// it stops at 0.
void ScreenShotWidget::placeToolBar()
{
    // Nothing to act on while the selection is dragged out, or without one.
    if (_selecting || !hasSelection()) {
        _toolBar->hide();
        return;
    }
    QPoint topLeft(_selection.right() - _toolBar->width(), _selection.bottom() + 5);
    if (topLeft.y() + _toolBar->height() > height())
        topLeft.setY(qMax(0, _selection.top() - 5 - _toolBar->height()));
    _toolBar->move(topLeft);
    _toolBar->show();
}

// Sets all four flags afresh. A left edge at 100 is taken from x 96 to 104, as long as y lies
// between top and bottom; near a corner two flags are set together. Without a selection no point
// on the widget matches, so the flags end up false.
void ScreenShotWidget::testEdges(const QPoint &p)
{
    const bool betweenTopAndBottom = p.y() >= _selection.top() && p.y() <= _selection.bottom();
    const bool betweenLeftAndRight = p.x() >= _selection.left() && p.x() <= _selection.right();
    _onLeft = std::abs(p.x() - _selection.left()) < kEdgeReach && betweenTopAndBottom;
    _onRight = std::abs(p.x() - _selection.right()) < kEdgeReach && betweenTopAndBottom;
    _onTop = std::abs(p.y() - _selection.top()) < kEdgeReach && betweenLeftAndRight;
    _onBottom = std::abs(p.y() - _selection.bottom()) < kEdgeReach && betweenLeftAndRight;
}

// Holds both corners between 1 and the widget's size less 1. _selection still has the size from
// before the change: with a width of 200, a start at x -5 becomes 1 and the end 201.
void ScreenShotWidget::keepCornersOnScreen()
{
    // The selection keeps its size: a corner pushed off the screen pulls the other one along.
    if (_startCorner.x() <= 0) {
        _startCorner.setX(1);
        _endCorner.setX(1 + _selection.width());
    }
    if (_startCorner.y() <= 0) {
        _startCorner.setY(1);
        _endCorner.setY(1 + _selection.height());
    }
    if (_endCorner.x() >= width()) {
        _endCorner.setX(width() - 1);
        _startCorner.setX(_endCorner.x() - _selection.width());
    }
    if (_endCorner.y() >= height()) {
        _endCorner.setY(height() - 1);
        _startCorner.setY(_endCorner.y() - _selection.height());
    }
}

// Copies the 40 by 40 pixels around the mouse, which drawMagnifier stretches to about 100 by 100,
// some 2.5 times. The box hangs to the lower right of the mouse and flips over near an edge.
void ScreenShotWidget::updateMagnifier(const QPoint &p)
{
    const QRect source(p.x() - 19, p.y() - 19, 40, 40);
    _magnifierRect.setSize(QSize(100, 100));
    _magnifierImage = _screen.copy(rect().contains(source) ? source : _magnifierRect);
    _magnifierRect.moveTo(p.x() + 5, p.y() + 20);
    // At a width of 1920 and a mouse x of 1850 the box would span 1855 to 1954; moved by 110 it
    // spans 1745 to 1844, left of the mouse. The 130 below likewise lifts it above the mouse.
    if (_magnifierRect.right() >= width())
        _magnifierRect.translate(-110, 0);
    if (_magnifierRect.bottom() >= height())
        _magnifierRect.translate(0, -130);
    update();
}

// Goes back to the state before a selection, with the magnifier at the mouse again. The chosen
// tool and the lists of finished shapes are left as they are.
void ScreenShotWidget::forgetSelection(const QPoint &p)
{
    _startCorner = _endCorner = QPoint(-1, -1);
    _rectStart = _rectEnd = QPoint(-1, -1);
    _selection = QRect(_startCorner, _endCorner);
    _moving = false;
    _selectionImage = QPixmap();
    _toolBar->hide();
    _magnifierShown = true;
    _handlesHidden = true;
    _buttonDown = false;
    updateMagnifier(p);
}

// A click while the box is open and focused ends the text; otherwise the click opens an empty box
// there. Clicks therefore alternate between opening and committing.
void ScreenShotWidget::placeTextEdit(const QPoint &p)
{
    if (_textEdit->isVisible() && _textEdit->hasFocus()) {
        commitTextEdit();
    } else {
        _textEdit->setFixedSize(kTextBoxSize);
        _textEdit->move(p);
        _textEdit->show();
        _textEdit->clear();
        // The focus is what tells the next click that this box is in use and has to be committed.
        _textEdit->setFocus();
    }
    // Cuts the box at the selection's right and bottom edges: opened at x 270 with the edge at
    // 300, it gets 30 px instead of 60.
    if (_textEdit->x() + _textEdit->width() > _selection.right())
        _textEdit->setFixedWidth(_selection.right() - _textEdit->x());
    if (_textEdit->y() + _textEdit->height() > _selection.bottom())
        _textEdit->setFixedHeight(_selection.bottom() - _textEdit->y());
}

// The copy is a child of this widget, so grab() in captureScreenShot paints it into the result. An
// empty box leaves nothing behind and is just hidden.
void ScreenShotWidget::commitTextEdit()
{
    const QString text = _textEdit->toPlainText();
    if (!text.isEmpty()) {
        // A frozen red copy stays where the text was typed; the box is free for the next text.
        auto *committed = new QTextEdit(this);
        committed->setFont(_textEdit->font());
        committed->setPlainText(text);
        committed->setReadOnly(true);
        committed->setStyleSheet(QStringLiteral("border:0px; background-color:transparent;color:#ff0000;"));
        committed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        committed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A disabled copy cannot take the keyboard focus. The red comes from the style sheet rule,
        // which names no state and so holds for disabled text too.
        committed->setEnabled(false);
        committed->setFixedSize(_textEdit->size());
        committed->move(_textEdit->pos() + QPoint(1, -1));
        committed->show();
    }
    _textEdit->hide();
}

// Fits the box to its text. The width is the widest line plus 50, at least 60: a line of 80 px
// gives 130. If that passes the selection's right edge, the box takes the room there is and grows
// in height instead.
void ScreenShotWidget::onTextChanged()
{
    const QFontMetrics metrics = _textEdit->fontMetrics();
    const QStringList lines = _textEdit->toPlainText().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString &line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    int w = widest + 50;
    if (w <= 60)
        w = 60;
    const int n = lines.size();
    // A box placed at the selection's right edge has no room: it still wraps, one line a row.
    const int room = qMax(1, _selection.right() - _textEdit->x());
    // One row gives 35 px, two give 72, three give 96.
    const auto heightFor = [](int rows) { return rows == 1 ? 35 : 24 * rows + 24; };
    if (w <= room) {
        _textEdit->setFixedSize(w, heightFor(n));
        return;
    }
    // Estimates the wrapped rows from the widest line: one line needing 450 px in a room of 200
    // counts as 1 + 450 / 200 = 3 rows, so 96 px. A box that would reach the selection's bottom is
    // cut there.
    const int h = heightFor(n + w / room);
    if (_textEdit->y() + h < _selection.bottom())
        _textEdit->setFixedSize(room, h);
    else
        _textEdit->setFixedSize(room, _selection.bottom() - _textEdit->y());
}

// Keeps the dragged box inside the selection. The right and bottom limits are applied last and so
// win over the left and top ones: with the right edge at 300, a box 60 px wide stops at x 241 and
// covers 241 to 300.
void ScreenShotWidget::dragMoveEditSlot(const QPoint &topLeft)
{
    QPoint q = topLeft;
    const QPoint offset = _textEdit->pressOffset();
    if (q.x() - offset.x() <= _selection.left())
        q.setX(_selection.left() + 1);
    if (q.y() - offset.y() <= _selection.top())
        q.setY(_selection.top() + 1);
    if (_selection.right() < q.x() + _textEdit->width())
        q.setX(_selection.right() - _textEdit->width() + 1);
    if (_selection.bottom() < q.y() + _textEdit->height())
        q.setY(_selection.bottom() - _textEdit->height() + 1);
    _textEdit->move(q);
}

void ScreenShotWidget::captureScreenShot()
{
    // Nothing selected (or a mere click, which leaves no pixel inside the outline): there is
    // no picture to hand on, and the clipboard keeps what it holds.
    if (!hasSelection() || _selection.width() <= 1 || _selection.height() <= 1)
        return;
    // The handles must be off and the open text box turned into its borderless copy before grab(),
    // which paints the widget as it stands, children included.
    _handlesHidden = true;
    commitTextEdit();
    repaint();
    // Inside the blue outline: the picture as marked up, without the frame drawn around it.
    _selectionImage = grab().copy(_selection.adjusted(1, 1, 0, 0));
    // The outline runs along the selection's first column and one past its last, so a selection
    // from x 10 to 109 yields 11 to 109, 99 px wide. Directly connected slots run here, before the
    // clipboard changes and while the tool is still visible.
    emit captureScreenSignal(_selectionImage);
    auto *data = new QMimeData; // owned by the clipboard
    data->setImageData(_selectionImage.toImage());
    QApplication::clipboard()->setMimeData(data);
    _handlesHidden = false;
    hide();
}

// Key events come here when this widget has the focus or when a focused child leaves them
// unaccepted, since Qt then offers them to the parent.
bool ScreenShotWidget::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            captureScreenShot();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // Qt reports the second press of a double click as this event, and the base class would
        // pass it on to mousePressEvent. Returning here keeps it from starting a new drag or
        // shape.
        captureScreenShot();
        return true;
    }
    return QWidget::event(event);
}

// The bar sets no cursor of its own and shows this widget's, so without this it would keep the
// resize or cross shape last set. The event itself goes on unchanged.
bool ScreenShotWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _toolBar)
        setCursor(Qt::ArrowCursor);
    return QWidget::eventFilter(watched, event);
}

void ScreenShotWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->pos();
    // A right click outside steps back: the first one drops the selection, and with none left the
    // next one closes the tool.
    if (event->button() == Qt::RightButton && !_selection.contains(p)) {
        if (hasSelection())
            forgetSelection(p);
        else
            close();
        return;
    }
    _handlesHidden = false;
    _buttonDown = true;
    // A press outside may still resize, because the edges are taken up to 4 px beyond the
    // selection. _buttonDown is already set, so the move handler goes on from the recorded flags.
    if (hasSelection() && !_selection.contains(p))
        return;
    // A new selection starts here; an existing one keeps its corners, so that dragging it
    // moves it by the mouse's way rather than making it jump to the mouse.
    _dragAnchor = p;
    if (!hasSelection()) {
        _startCorner = p;
        testEdges(p);
        if (_onLeft || _onRight || _onTop || _onBottom)
            return;
        // Set before updateSelection so that the tool bar stays hidden until the release. From
        // here on hasSelection() is true, even after a mere click.
        _selecting = true;
        updateSelection(p, p);
    }
    if (_tool == TextTool && _selection.contains(p))
        placeTextEdit(p);
    // Presses outside an existing selection have returned above, so a shape starts inside it.
    if (_tool == RectangleTool)
        _rectStart = _rectEnd = p;
    else if (_tool == ArrowTool)
        _arrowStart = _arrowEnd = p;
}

// The edge flags it refreshes also serve the next press. Corners are tested first, because at a
// corner the tests for a single edge hold as well.
void ScreenShotWidget::updateCursor(const QPoint &p)
{
    testEdges(p);
    if ((_onLeft && _onTop) || (_onRight && _onBottom))
        setCursor(Qt::SizeFDiagCursor);
    else if ((_onLeft && _onBottom) || (_onRight && _onTop))
        setCursor(Qt::SizeBDiagCursor);
    else if (_onLeft || _onRight)
        setCursor(Qt::SizeHorCursor);
    else if (_onTop || _onBottom)
        setCursor(Qt::SizeVerCursor);
    else if (_selection.contains(p))
        setCursor(Qt::SizeAllCursor);
    else
        setCursor(Qt::ArrowCursor);
}

// Moves by the way since the last event, then takes the mouse position as the new anchor: an
// anchor at 50 and the mouse at 53 shift it by 3. Only the start corner places the selection, so
// its size cannot change here.
void ScreenShotWidget::moveSelection(const QPoint &p)
{
    const QPoint distance = p - _dragAnchor;
    _startCorner += distance;
    _endCorner += distance;
    keepCornersOnScreen();
    _selection.moveTopLeft(_startCorner);
    _selectionImage = _screen.copy(_selection);
    _dragAnchor = p;
    // Lets the drag go on when a fast mouse leaves the selection, where mouseMoveEvent would
    // otherwise turn to resizing.
    _moving = true;
    placeToolBar();
    update();
}

// Starts from the current rectangle and replaces only the coordinates of the flagged edges, so the
// others stay put. The flags are not tested again while the button is down, which keeps hold of
// the same edges throughout the drag.
void ScreenShotWidget::resizeSelection(const QPoint &p)
{
    _startCorner = _selection.topLeft();
    _endCorner = _selection.bottomRight();
    if (_onLeft)
        _startCorner.setX(p.x());
    if (_onRight)
        _endCorner.setX(p.x());
    if (_onTop)
        _startCorner.setY(p.y());
    if (_onBottom)
        _endCorner.setY(p.y());
    keepCornersOnScreen();
    updateSelection(_startCorner, _endCorner);
}

void ScreenShotWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->pos();
    if (_magnifierShown)
        updateMagnifier(p);
    // While a selection is dragged out, nothing below applies; the tool bar and the edge flags
    // wait for the release.
    if (_selecting) {
        updateSelection(_startCorner, p);
        return;
    }
    const bool inside = _selection.contains(p);
    // A shape being drawn follows the mouse even out of the selection: where it ends there,
    // it is dropped on release instead of being kept cut short at the edge.
    const bool drawingRectangle = _tool == RectangleTool && _buttonDown && _rectStart.x() >= 0;
    const bool drawingArrow = _tool == ArrowTool && _buttonDown && _arrowStart.x() >= 0;
    if (inside || drawingRectangle || drawingArrow) {
        if (drawingRectangle) {
            _rectEnd = p;
            update();
        } else if (drawingArrow) {
            _arrowEnd = p;
            update();
        }
        // With a tool chosen, the inside belongs to drawing: a drag there neither moves nor
        // resizes the selection.
        if (_tool != NoTool) {
            setCursor(Qt::CrossCursor);
            return;
        }
    }
    if (!_buttonDown) {
        updateCursor(p);
        return;
    }
    if (!_onLeft && !_onRight && !_onTop && !_onBottom && (_moving || inside))
        moveSelection(p);
    else
        resizeSelection(p);
}

void ScreenShotWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->pos();
    _moving = false;
    // The magnifier returns only with the release of the right click that dropped the selection;
    // other releases switch it off.
    _magnifierShown = event->button() == Qt::RightButton && !_selection.contains(p);
    if (_buttonDown) {
        _selecting = false;
        _buttonDown = false;
    }
    if (_tool == RectangleTool) {
        // Normalized, so that a rectangle dragged up or to the left is kept as well.
        const QRect drawn = QRect(_rectStart, _rectEnd).normalized();
        if (_selection.contains(drawn))
            _rectangles << drawn;
        _rectStart = QPoint(-1, -1);
    } else if (_tool == ArrowTool) {
        // Not normalized: the order of the two points carries the direction, and the head belongs
        // at the end.
        if (_selection.contains(_arrowStart) && _selection.contains(_arrowEnd))
            _arrows << QRect(_arrowStart, _arrowEnd);
        _arrowStart = QPoint(-1, -1);
    }
    // updateSelection changes _selection alone, so the corners are read back here for the next
    // move to start from.
    _startCorner = _selection.topLeft();
    _endCorner = _selection.bottomRight();
    placeToolBar();
    update();
}

// Eight squares of 4 px, on the corners and the middles of the sides. For a left edge at 100 and a
// width of 200 they cover x 98 to 101 on the left and 299 to 302 on the right.
void ScreenShotWidget::drawHandles(QPainter &painter) const
{
    const int x = _selection.left();
    const int y = _selection.top();
    const int w = std::abs(_selection.width());
    const int h = std::abs(_selection.height());
    const QPoint corners[] = {{x - 2, y - 2},         {x + w / 2, y - 2},     {x + w - 1, y - 2},
                              {x - 2, y + h / 2},     {x - 2, y + h - 2},     {x + w - 1, y + h - 2},
                              {x + w / 2, y + h - 2}, {x + w - 1, y + h / 2}};
    for (const QPoint &corner : corners)
        painter.fillRect(QRect(corner, QSize(4, 4)), kBlue);
}

void ScreenShotWidget::drawMagnifier(QPainter &painter) const
{
    painter.setPen(kBlue);
    painter.drawRect(_magnifierRect);
    // Starts one pixel in, so that the frame just drawn stays visible.
    painter.drawPixmap(_magnifierRect.adjusted(1, 1, 0, 0), _magnifierImage);
    painter.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int middleX = (_magnifierRect.left() + _magnifierRect.right()) / 2;
    const int middleY = (_magnifierRect.top() + _magnifierRect.bottom()) / 2;
    painter.drawLine(_magnifierRect.left() + 1, middleY, _magnifierRect.right(), middleY);
    painter.drawLine(middleX, _magnifierRect.top(), middleX, _magnifierRect.bottom() + 1);
}

// Draws a head 15 px long and a shaft that widens from a point at the start to the base of the
// head. Equal points give an angle of 0, so that arrow points right.
void ScreenShotWidget::drawArrow(QPainter &painter, const QPoint &start, const QPoint &end)
{
    // The red brush must not leak out: drawShapes goes on with its own pen and no brush.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kRed, 1));
    const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Whole-pixel offsets from the tip, truncated toward zero.
    const auto back = [&](double across) {
        return end + QPoint(static_cast<int>(-15 * c - across * s), static_cast<int>(-15 * s + across * c));
    };
    painter.setBrush(kRed);
    // For an arrow to the right, c is 1 and s is 0, so the head's base corners lie at (-15, 7) and
    // (-15, -7) from the tip, 7.5 being cut to 7.
    painter.drawPolygon(QPolygon({end, back(7.5), back(-7.5)}));
    painter.drawPolygon(QPolygon({start, back(2.5), back(-2.5)}));
    painter.setBrush(Qt::NoBrush);
    painter.restore();
}

void ScreenShotWidget::drawShapes(QPainter &painter) const
{
    painter.setPen(kRed);
    painter.setBrush(Qt::NoBrush);
    // Start points are reset to -1 on release, which no selection on screen contains, so nothing
    // is drawn here between two shapes.
    if (_tool == RectangleTool && _selection.contains(_rectStart))
        painter.drawRect(QRect(_rectStart, _rectEnd).normalized());
    for (const QRect &rectangle : _rectangles)
        painter.drawRect(rectangle);
    if (_tool == ArrowTool && _selection.contains(_arrowStart))
        drawArrow(painter, _arrowStart, _arrowEnd);
    for (const QRect &arrow : _arrows)
        drawArrow(painter, arrow.topLeft(), arrow.bottomRight());
}

// The order makes the layers: the picture, a black veil over all of it, the bright cutout, then
// outline, handles, magnifier and shapes. grab() runs this too, so whatever is drawn inside the
// selection ends up in the result.
void ScreenShotWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), _screen);
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
    if (!_selectionImage.isNull())
        painter.drawPixmap(_selection.topLeft(), _selectionImage);
    painter.setPen(kBlue);
    painter.drawRect(_selection);
    if (!_handlesHidden && hasSelection())
        drawHandles(painter);
    if (_magnifierShown)
        drawMagnifier(painter);
    if (hasSelection())
        drawShapes(painter);
}
