#include "VekCalendarWidget.h"

VekCalendarWidget::VekCalendarWidget(QWidget *parent)
    : QCalendarWidget(parent)
{
    setStyleSheet(QStringLiteral("QCalendarWidget {min-width:270px;max-width:270px;min-height:160px;max-height:160px;}"
                                 "\t\t\t\t\t\t\t\t.QCalendarView {border:1px solid #8fc0dd;}"));
}

bool VekCalendarWidget::event(QEvent *event)
{
    return QCalendarWidget::event(event);
}
