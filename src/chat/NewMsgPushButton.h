#pragma once

#include <QPushButton>

// The one-line strip along the bottom of the chat message view that announces a message of the
// open session while the view is not scrolled to its end. Its text ("sender: message") is plain
// text, drawn as it is; text, size and position are the main window's, a click is clicked().
class NewMsgPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit NewMsgPushButton(QWidget *parent = nullptr);

    // The text as painted: elided at the right to at most 630 px with the widget's font metrics.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
