/*
 * Filters the events of the whole application to clear the selections of views without the focus
 * and set the two buttons to match. eventFilter() itself only drops the focus or starts timers;
 * the clearing happens later, in resetView().
 */
#include "PickerSelection.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QTimer>

namespace {

// Long enough for the button under the released mouse to read the selection first.
constexpr int kResetDelayMs = 200;

} // namespace

PickerSelection::PickerSelection(QWidget *pageStack, const QList<QAbstractItemView *> &pages,
                                 QAbstractItemView *chosen, QAbstractButton *addButton,
                                 QAbstractButton *removeButton, QObject *parent)
    : QObject(parent)
    , _pageStack(pageStack)
    , _chosen(chosen)
    , _addButton(addButton)
    , _removeButton(removeButton)
{
    // Each page is held by a QPointer, so a page destroyed early turns null and is skipped.
    for (QAbstractItemView *page : pages)
        _pages << page;
    // Every mouse release of the application: a selection survives only in the view last clicked.
    qApp->installEventFilter(this);
    pageStack->installEventFilter(this);
    chosen->installEventFilter(this);
}

PickerSelection::~PickerSelection()
{
    qApp->removeEventFilter(this);
}

bool PickerSelection::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Leave && watched == _pageStack) {
        for (QAbstractItemView *page : qAsConst(_pages)) {
            if (page)
                page->clearFocus();
        }
    } else if (type == QEvent::Leave && watched == _chosen) {
        _chosen->clearFocus();
    } else if (type == QEvent::MouseButtonRelease) {
        QList<QPointer<QAbstractItemView>> views = _pages;
        views << _chosen;
        for (const QPointer<QAbstractItemView> &view : qAsConst(views)) {
            // The focus is judged now, at the release, not when the timer fires. The lambda holds
            // a QPointer, so a view deleted within the 200 ms reaches resetView() as null; with
            // this as context, the timer dies with the object.
            if (view && !view->hasFocus())
                QTimer::singleShot(kResetDelayMs, this, [this, view] { resetView(view); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void PickerSelection::resetView(QAbstractItemView *view)
{
    if (!view)
        return;
    // Cleared before the scan below, so that this view's old selection does not count. With two
    // pages, the add button stays on if the other one still has a row selected.
    view->clearSelection();
    if (view == _chosen) {
        if (_removeButton)
            _removeButton->setEnabled(false);
        return;
    }
    bool anySelected = false;
    for (QAbstractItemView *page : qAsConst(_pages))
        anySelected = anySelected || (page && page->selectionModel() && page->selectionModel()->hasSelection());
    if (_addButton)
        _addButton->setEnabled(anySelected);
}
