#pragma once

#include <QLabel>

// The small rounded tip under the rename editor that names the broken name rule.
class TipLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TipLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The text it paints (the label's own text is not shown); written by its owner.
    QString _text;

protected:
    void paintEvent(QPaintEvent *event) override;
};
