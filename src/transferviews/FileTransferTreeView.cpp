#include "FileTransferTreeView.h"

#include "ItemDataRoles.h"

#include <QHeaderView>

namespace {

constexpr int ActionColumn = 4;

} // namespace

void FileTransferTreeView::onDoubleClicked(const QModelIndex &index)
{
    // The action column's buttons handle their own clicks.
    if (!index.isValid() || index.column() == ActionColumn)
        return;
    if (!index.data(ItemDataRole::FolderRowRole).toBool())
        return;
    // The view keeps a row's expansion on its first column: toggle it there whichever cell
    // was clicked (collapsing through another column's index would do nothing).
    const QModelIndex firstColumn = index.sibling(index.row(), 0);
    setExpanded(firstColumn, !isExpanded(firstColumn));
}

void FileTransferTreeView::layOutColumns(int width, const std::array<int, 5> &widths)
{
    QHeaderView *head = header();
    head->setSectionsMovable(false);
    head->setSectionResizeMode(QHeaderView::Fixed);
    head->setSectionsClickable(false);
    int fixed = 0;
    for (const int columnWidth : widths)
        fixed += columnWidth == FillColumn ? 0 : columnWidth;
    for (int column = 0; column < int(widths.size()); ++column)
        head->resizeSection(column, widths[column] == FillColumn ? width - fixed : widths[column]);
}

QStyleOptionViewItem FileTransferTreeView::viewOptions() const
{
    QStyleOptionViewItem options = QTreeView::viewOptions();
    options.decorationPosition = QStyleOptionViewItem::Left;
    return options;
}
