#include "VekCalendarWidget.h"

#include <QHeaderView>
#include <QLocale>
#include <QTableView>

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
    for (QWidget *part : findChildren<QWidget *>())
        part->ensurePolished();
    setFixedSize(sizeHint().expandedTo(kLeastSize).expandedTo(QSize(0, leastHeight())));
}

int VekCalendarWidget::leastHeight() const
{
    // The size hint leaves out the weeks' frame and the least height a row may shrink to.
    const auto *weeks = findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    const auto *bar = findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
    if (!weeks || !bar || !weeks->model())
        return 0;
    return bar->sizeHint().height() + weeks->model()->rowCount() * weeks->verticalHeader()->minimumSectionSize()
        + 2 * weeks->frameWidth();
}

bool VekCalendarWidget::event(QEvent *event)
{
    return QCalendarWidget::event(event);
}
