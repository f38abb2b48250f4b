#pragma once

#include <QObject>

class QWidget;

// Counts the paint events a widget gets from the moment it is made: how often a view was
// painted while its model changed.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget);
    int count() const { return _count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int _count = 0;
};
