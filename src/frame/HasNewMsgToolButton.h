#pragma once

#include <QToolButton>

// A page tab of the title bar that can carry a new-message mark in its upper right corner. It
// paints its own background, text and new-message square; the form's style sheet carries the
// same colours.
class HasNewMsgToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit HasNewMsgToolButton(QWidget *parent = nullptr);

    bool hasNewMsg() const { return _hasNewMsg; }
    // Repaints only when the flag changes: the main window sets it every blink.
    void setHasNewMsg(bool hasNewMsg);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _hasNewMsg = false;
};
