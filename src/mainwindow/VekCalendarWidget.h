#pragma once

#include <QCalendarWidget>

// The fixed-size date picker of the chat history's date filter, in Chinese, sized to show every week.
class VekCalendarWidget : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit VekCalendarWidget(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    // The height the navigation bar and every row need, the rows at their least height.
    int leastHeight() const;
};
