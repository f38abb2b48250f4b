#include "FileTransferTreeViewV2.h"

#include <QHeaderView>
#include <QResizeEvent>

FileTransferTreeViewV2::FileTransferTreeViewV2(QWidget *parent)
    : FileTransferTreeView(parent)
{
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void FileTransferTreeViewV2::resizeEvent(QResizeEvent *event)
{
    layOutColumns(event->size().width(), {60, 177, FillColumn, 67, 136});
    // The base keeps the scroll bars and the header's geometry in step with the new size.
    FileTransferTreeView::resizeEvent(event);
}
