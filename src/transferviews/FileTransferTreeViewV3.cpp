#include "FileTransferTreeViewV3.h"

#include <QContextMenuEvent>
#include <QResizeEvent>

namespace {

// Icon, name (the rest), progress, size, actions.
constexpr std::array<int, 5> ColumnWidths = {60, FileTransferTreeView::FillColumn, 200, 120, 95};

} // namespace

FileTransferTreeViewV3::FileTransferTreeViewV3(QWidget *parent)
    : FileTransferTreeView(parent)
{
    connect(this, &QTreeView::clicked, this, &FileTransferTreeViewV3::onDoubleClicked);
}

void FileTransferTreeViewV3::initHeaderSections()
{
    layOutColumns(rect().width(), ColumnWidths);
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
    return FileTransferTreeView::event(event);
}

void FileTransferTreeViewV3::resizeEvent(QResizeEvent *event)
{
    layOutColumns(event->size().width(), ColumnWidths);
    // The base keeps the scroll bars and the header's geometry in step with the new size.
    FileTransferTreeView::resizeEvent(event);
}
