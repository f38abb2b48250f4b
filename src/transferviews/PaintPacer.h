#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Holds a widget's repaints to a few a second while what it shows changes faster (a list
// following a sync that ends hundreds of items a second): a change within the interval after a
// paint is painted with the others at the interval's end, through the widget's updates being
// off until then. The window system's paints still come at once, and so does the answer to
// the user: input ends a hold, and for a while after it nothing is held.
class PaintPacer : public QObject
{
    Q_OBJECT
public:
    PaintPacer(QWidget *widget, int intervalMs);

    // Told before a change the widget will repaint for.
    void changeComing();
    // The user acted on the widget (scrolled it, say) in a way its own events do not show.
    void userActed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release();

    QWidget *_widget;
    const int _intervalMs;
    QElapsedTimer _sincePaint;
    QElapsedTimer _sinceInput;
    QTimer _holdEnd;
};
