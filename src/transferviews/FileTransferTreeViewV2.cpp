#include "FileTransferTreeViewV2.h"

#include "ItemDataRoles.h"

#include <QHeaderView>
#include <QResizeEvent>

namespace {

constexpr int IconColumnWidth = 60;
constexpr int NameColumnWidth = 177;
constexpr int SizeColumnWidth = 67;
constexpr int ActionColumnWidth = 136;
constexpr int ActionColumn = 4;

} // namespace

FileTransferTreeViewV2::FileTransferTreeViewV2(QWidget *parent)
    : QTreeView(parent)
{
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void FileTransferTreeViewV2::onDoubleClicked(const QModelIndex &index)
{
    // The action column's buttons handle their own clicks.
    if (!index.isValid() || index.column() == ActionColumn)
        return;
    if (!index.data(ItemDataRole::FolderRowRole).toBool())
        return;
    // Expansion is kept on the first column whichever cell was clicked.
    const QModelIndex firstColumn = index.sibling(index.row(), 0);
    setExpanded(firstColumn, !isExpanded(firstColumn));
}

void FileTransferTreeViewV2::resizeEvent(QResizeEvent *event)
{
    QHeaderView *head = header();
    head->setSectionsMovable(false);
    head->setSectionResizeMode(QHeaderView::Fixed);
    head->setSectionsClickable(false);
    const int width = event->size().width();
    head->resizeSection(0, IconColumnWidth);
    head->resizeSection(1, NameColumnWidth);
    head->resizeSection(2, width - (IconColumnWidth + NameColumnWidth + SizeColumnWidth + ActionColumnWidth));
    head->resizeSection(3, SizeColumnWidth);
    head->resizeSection(4, ActionColumnWidth);
    // The base keeps the scroll bars and the header's geometry in step with the new size.
    QTreeView::resizeEvent(event);
}

QStyleOptionViewItem FileTransferTreeViewV2::viewOptions() const
{
    QStyleOptionViewItem options = QTreeView::viewOptions();
    options.decorationPosition = QStyleOptionViewItem::Left;
    return options;
}
