#include "SyncTableView.h"

#include "PaintPacer.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>

namespace {

// At most four repaints a second for changes of the list.
constexpr int kPaintIntervalMs = 250;

} // namespace

SyncTableView::SyncTableView(QWidget *parent)
    : QTableView(parent)
    , _pacer(new PaintPacer(viewport(), kPaintIntervalMs))
{
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's minimum section would widen the 30 px margin.
    horizontalHeader()->setMinimumSectionSize(0);
    // The bars' arrows, pages and slider; the wheel and the mouse reach the viewport itself.
    for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { _pacer->userActed(); });
}

void SyncTableView::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    for (const QMetaObject::Connection &connection : qAsConst(_modelConnections))
        disconnect(connection);
    _modelConnections.clear();
    QTableView::setModel(model);
    if (!model)
        return;
    // Told before the view itself hears of a change, which it repaints for.
    _modelConnections = {
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &SyncTableView::changeComing),
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &SyncTableView::changeComing),
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &SyncTableView::changeComing),
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &SyncTableView::changeComing)};
}

void SyncTableView::changeComing()
{
    _pacer->changeComing();
}

void SyncTableView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    changeComing();
    QTableView::dataChanged(topLeft, bottomRight, roles);
}

void SyncTableView::keyPressEvent(QKeyEvent *event)
{
    _pacer->userActed();
    QTableView::keyPressEvent(event);
}

void SyncTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    QHeaderView *header = horizontalHeader();
    header->resizeSection(0, 30);
    header->resizeSection(1, event->size().width() - 520);
    header->resizeSection(2, 250);
    header->resizeSection(3, 160);
    header->resizeSection(4, 80);
}
