#pragma once

#include <QCalendarWidget>

// The fixed-size date picker of the chat history's date filter.
class VekCalendarWidget : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit VekCalendarWidget(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};
