#include "SyncTableView.h"

#include <QHeaderView>
#include <QResizeEvent>

SyncTableView::SyncTableView(QWidget *parent)
    : QTableView(parent)
{
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's minimum section would widen the 30 px margin.
    horizontalHeader()->setMinimumSectionSize(0);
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
