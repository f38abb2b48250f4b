#include "FileTransferTreeItem.h"

FileTransferTreeItem::FileTransferTreeItem(const FileTransferTask &task, int kind)
    : AbstractHTTPRequestTreeItem(QVariant())
    , _task(task)
    , _kind(kind == FolderRow ? FolderRow : FileRow)
{
}

FileTransferTreeItem *FileTransferTreeItem::findTaskRow(const QString &id) const
{
    for (AbstractHTTPRequestTreeItem *child : children()) {
        auto *row = static_cast<FileTransferTreeItem *>(child);
        if (row->_task.id == id)
            return row;
    }
    return nullptr;
}

FileTransferTreeItem *FileTransferTreeItem::childRow(int index) const
{
    return static_cast<FileTransferTreeItem *>(child(index));
}

FileTransferTreeItem *FileTransferTreeItem::parentRow() const
{
    return static_cast<FileTransferTreeItem *>(parentItem());
}

QList<FileTransferTask> FileTransferTreeItem::childTasks() const
{
    QList<FileTransferTask> tasks;
    for (AbstractHTTPRequestTreeItem *child : children())
        tasks.append(static_cast<FileTransferTreeItem *>(child)->_task);
    return tasks;
}

void FileTransferTreeItem::takeStateFromChildren()
{
    bool anyRunning = false;
    for (AbstractHTTPRequestTreeItem *child : children())
        anyRunning = anyRunning || static_cast<FileTransferTreeItem *>(child)->_task.state == FileTransferTask::Running;
    _task.state = anyRunning ? FileTransferTask::Running : FileTransferTask::Paused;
}
