#include "FileTransferTreeViewV3.h"

#include "ItemDataRoles.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QResizeEvent>

namespace {

constexpr int IconColumnWidth = 60;
constexpr int ProgressColumnWidth = 200;
constexpr int SizeColumnWidth = 120;
constexpr int ActionColumnWidth = 95;
constexpr int ActionColumn = 4;

} // namespace

FileTransferTreeViewV3::FileTransferTreeViewV3(QWidget *parent)
    : QTreeView(parent)
{
    connect(this, &QTreeView::clicked, this, &FileTransferTreeViewV3::onDoubleClicked);
}

void FileTransferTreeViewV3::initHeaderSections()
{
    layOutHeader(rect().width());
}

void FileTransferTreeViewV3::layOutHeader(int width)
{
    QHeaderView *head = header();
    head->setSectionsMovable(false);
    head->setSectionResizeMode(QHeaderView::Fixed);
    head->setSectionsClickable(false);
    head->resizeSection(0, IconColumnWidth);
    head->resizeSection(1, width - (IconColumnWidth + ProgressColumnWidth + SizeColumnWidth + ActionColumnWidth));
    head->resizeSection(2, ProgressColumnWidth);
    head->resizeSection(3, SizeColumnWidth);
    head->resizeSection(4, ActionColumnWidth);
}

void FileTransferTreeViewV3::onDoubleClicked(const QModelIndex &index)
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

bool FileTransferTreeViewV3::event(QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        // A right click on the rows reaches the view from its viewport (which ignores it), in
        // the view's own coordinates; rows are found in the viewport's.
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = indexAt(viewport()->mapFrom(this, menuEvent->pos()));
        if (index.isValid() && (index.column() == 0 || index.column() == 1))
            emit showContextMenu(index, menuEvent->globalPos());
    }
    return QTreeView::event(event);
}

void FileTransferTreeViewV3::resizeEvent(QResizeEvent *event)
{
    layOutHeader(event->size().width());
    // The base keeps the scroll bars and the header's geometry in step with the new size.
    QTreeView::resizeEvent(event);
}

QStyleOptionViewItem FileTransferTreeViewV3::viewOptions() const
{
    QStyleOptionViewItem options = QTreeView::viewOptions();
    options.decorationPosition = QStyleOptionViewItem::Left;
    return options;
}
