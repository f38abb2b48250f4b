#include "VekCalendarWidget.h"

#include <QLocale>

namespace {

// The least size the history's tool row was laid out for.
const QSize kLeastSize(270, 160);

} // namespace

VekCalendarWidget::VekCalendarWidget(QWidget *parent)
    : QCalendarWidget(parent)
{
    // Month and weekday names in Chinese, like the rest of the client, whatever the session's language.
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setStyleSheet(QStringLiteral(".QCalendarView {border:1px solid #8fc0dd;}"));
    // As large as its navigation bar, weekday row and six weeks need: a smaller fixed size cut
    // off the last weeks.
    ensurePolished();
    setFixedSize(sizeHint().expandedTo(kLeastSize));
}

bool VekCalendarWidget::event(QEvent *event)
{
    return QCalendarWidget::event(event);
}
