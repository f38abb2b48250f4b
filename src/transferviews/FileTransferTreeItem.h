#pragma once

#include "AbstractHTTPRequestTreeItem.h"
#include "FileTransferTask.h"

#include <QHash>

// One row of a transfer list: a task and whether the row groups files (a folder transfer's
// tag row, or a folder task) or shows one file. Top-level rows are children of the model's
// root; the files of a folder transfer are children of its tag row. A row keeps its children
// indexed by task id and keeps count of what they show, as they come, change and go, so
// neither a look-up nor a folder's figures walk its files.
class FileTransferTreeItem : public AbstractHTTPRequestTreeItem
{
public:
    enum Kind { FileRow = 0, FolderRow = 1 };

    FileTransferTreeItem(const FileTransferTask &task, int kind);

    FileTransferTask task() const { return _task; }
    // The same task's new record (the id stays: the parent indexes its rows by it); tells the
    // parent row, which counts its children's figures.
    void setTask(const FileTransferTask &task);
    int kind() const { return _kind; }
    bool isFolderRow() const { return _kind == FolderRow; }
    int columnCount() const override { return 5; }

    // Children come and go through these only (they keep the index and the counts).
    void appendChildRow(FileTransferTreeItem *row);
    void insertChildRow(FileTransferTreeItem *row);
    // Deletes the row when it is a child of this one.
    void removeChildRow(FileTransferTreeItem *row);
    void clearChildRows();

    // The direct child showing the task of that id; null when none does.
    FileTransferTreeItem *findTaskRow(const QString &id) const { return _childById.value(id); }
    FileTransferTreeItem *childRow(int index) const;
    FileTransferTreeItem *parentRow() const;
    // The tasks of the direct children, in row order (a copy: acting on them may change the rows).
    QList<FileTransferTask> childTasks() const;
    // The bytes the children not done show as transferred.
    qint64 unfinishedChildBytes() const { return _unfinishedChildBytes; }
    // A folder row's state follows its files: running when one of them runs, else paused.
    void takeStateFromChildren();

private:
    using AbstractHTTPRequestTreeItem::appendChild;
    using AbstractHTTPRequestTreeItem::clearChildren;
    using AbstractHTTPRequestTreeItem::insertChild;
    using AbstractHTTPRequestTreeItem::removeChild;

    void adoptRow(FileTransferTreeItem *row);
    void countChild(const FileTransferTask &task, int sign);
    void childTaskChanging(FileTransferTreeItem *row, const FileTransferTask &task);

    FileTransferTask _task;
    quint8 _kind;
    QHash<QString, FileTransferTreeItem *> _childById;
    int _runningChildren = 0;
    qint64 _unfinishedChildBytes = 0;
};
