/*
 * Keeps a row's children together with a hash by task id and two running totals. Adding, removing
 * or changing a child adjusts hash and totals in the same step.
 */
#include "FileTransferTreeItem.h"

// Any kind other than FolderRow is stored as FileRow.
FileTransferTreeItem::FileTransferTreeItem(const FileTransferTask &task, int kind)
    : AbstractHTTPRequestTreeItem(QVariant())
    , _task(task)
    , _kind(kind == FolderRow ? FolderRow : FileRow)
{
}

void FileTransferTreeItem::setTask(const FileTransferTask &task)
{
    // The parent must hear of the change before _task is overwritten, because it subtracts the old
    // figures first.
    if (FileTransferTreeItem *parent = parentRow())
        parent->childTaskChanging(this, task);
    _task = task;
}

void FileTransferTreeItem::appendChildRow(FileTransferTreeItem *row)
{
    if (!row)
        return;
    adoptRow(row);
    appendChild(row);
}

void FileTransferTreeItem::insertChildRow(FileTransferTreeItem *row)
{
    if (!row)
        return;
    adoptRow(row);
    insertChild(row);
}

void FileTransferTreeItem::removeChildRow(FileTransferTreeItem *row)
{
    if (!row || row->parentRow() != this)
        return;
    // If two rows share an id, the hash holds the later one. Its entry must survive when the
    // earlier row is removed.
    const auto indexed = _childById.find(row->_task.id);
    if (indexed != _childById.end() && indexed.value() == row)
        _childById.erase(indexed);
    // Reads the row's task, so it has to run before removeChild deletes the row.
    countChild(row->_task, -1);
    removeChild(row);
}

void FileTransferTreeItem::clearChildRows()
{
    _childById.clear();
    _runningChildren = 0;
    _unfinishedChildBytes = 0;
    clearChildren();
}

void FileTransferTreeItem::adoptRow(FileTransferTreeItem *row)
{
    _childById.insert(row->_task.id, row);
    countChild(row->_task, 1);
}

// sign is 1 to add a task and -1 to take it out. A running child going from 300 to 500 bytes gives
// -300 + 500, so the total grows by 200; once Done it adds nothing.
void FileTransferTreeItem::countChild(const FileTransferTask &task, int sign)
{
    _runningChildren += task.state == FileTransferTask::Running ? sign : 0;
    _unfinishedChildBytes += task.state != FileTransferTask::Done ? sign * task.file_transferred : 0;
}

void FileTransferTreeItem::childTaskChanging(FileTransferTreeItem *row, const FileTransferTask &task)
{
    Q_ASSERT(row->_task.id == task.id);
    countChild(row->_task, -1);
    countChild(task, 1);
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
    // A row without children counts zero running and so becomes Paused.
    _task.state = _runningChildren > 0 ? FileTransferTask::Running : FileTransferTask::Paused;
}
