#pragma once

#include <QPoint>
#include <QTextEdit>

// The text box of the screenshot tool: typed into like any text box, but a press and drag
// moves it inside the selection instead of selecting text (the parent decides where it may go).
class VekTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit VekTextEdit(QWidget *parent = nullptr);

    // Where the last press was, from the box's top-left.
    QPoint pressOffset() const { return {_pressOffsetX, _pressOffsetY}; }

signals:
    // The requested top-left of the box, in the parent's coordinates.
    void dragMoveEdit(const QPoint &topLeft);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint parentPosition(QMouseEvent *event) const;

    int _pressOffsetX = 0;
    int _pressOffsetY = 0;
    bool _dragging = false;
};
