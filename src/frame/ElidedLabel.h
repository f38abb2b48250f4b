#pragma once

#include <QLabel>

// A one-line label that cuts its text with an ellipsis at the right to fit its width.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The text as it is painted at the current width.
    QString elidedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
