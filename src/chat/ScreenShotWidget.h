#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QToolButton;
class VekTextEdit;

// The full-screen screenshot tool of the chat. It shows the screen as it was when the tool
// opened; the user drags out a selection, moves and resizes it, marks it up with red
// rectangles, arrows and text, and finishes: the selected picture is emitted and put on the
// clipboard. Its owner shows it full screen and deletes it at the next capture.
class ScreenShotWidget : public QWidget
{
    Q_OBJECT
public:
    // The screen is the frozen picture the tool works on (the primary screen's grab, or a
    // picture a test hands in); the widget takes its size.
    explicit ScreenShotWidget(const QPixmap &screen, QWidget *parent = nullptr);
    ~ScreenShotWidget() override;

    // The primary screen as it looks now; null (logged) where it cannot be grabbed.
    static QPixmap grabPrimaryScreen();

    QRect selection() const { return _selection; }

signals:
    void captureScreenSignal(const QPixmap &pixmap);

protected slots:
    void onClickRectangleBtn();
    void onClickDrawRoundBtn();
    void onClickTextEditBtn();
    void onclickCancelBtn();
    void captureScreenShot();
    void onTextChanged();
    void dragMoveEditSlot(const QPoint &topLeft);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum Tool { NoTool, RectangleTool, ArrowTool, TextTool };

    void buildTextEdit();
    void buildToolBar();
    QToolButton *addToolButton(const char *name, const QString &tip, const QString &image, bool checkable);
    void chooseTool(Tool tool);
    bool hasSelection() const { return _selection.x() >= 0; }
    void updateSelection(const QPoint &a, const QPoint &b);
    void placeToolBar();
    void testEdges(const QPoint &p);
    void keepCornersOnScreen();
    void updateMagnifier(const QPoint &p);
    void forgetSelection(const QPoint &p);
    void placeTextEdit(const QPoint &p);
    void commitTextEdit();
    void updateCursor(const QPoint &p);
    void moveSelection(const QPoint &p);
    void resizeSelection(const QPoint &p);
    void drawHandles(QPainter &painter) const;
    void drawMagnifier(QPainter &painter) const;
    void drawShapes(QPainter &painter) const;
    static void drawArrow(QPainter &painter, const QPoint &start, const QPoint &end);

    QPixmap _screen;
    QRect _selection;
    QPixmap _selectionImage;
    QPoint _startCorner{-1, -1};
    QPoint _endCorner{-1, -1};
    QPoint _dragAnchor{0, 0};
    bool _selecting = false;
    bool _buttonDown = false;
    bool _moving = false;
    bool _onLeft = false;
    bool _onRight = false;
    bool _onTop = false;
    bool _onBottom = false;
    Tool _tool = NoTool;
    QPoint _rectStart{-1, -1};
    QPoint _rectEnd{-1, -1};
    QList<QRect> _rectangles;
    QPoint _arrowStart{-1, -1};
    QPoint _arrowEnd{-1, -1};
    // Each with its start as top-left and its end as bottom-right.
    QList<QRect> _arrows;
    VekTextEdit *_textEdit = nullptr; // child
    bool _magnifierShown = true;
    QRect _magnifierRect{0, 0, 0, 0};
    QPixmap _magnifierImage;
    bool _handlesHidden = false;
    QWidget *_toolBar = nullptr; // child
    QToolButton *_rectButton = nullptr;
    QToolButton *_arrowButton = nullptr;
    QToolButton *_textButton = nullptr;
};
