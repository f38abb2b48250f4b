#pragma once

#include "AbstractHTTPRequestTreeItem.h"
#include "FileTransferTask.h"

// One row of a transfer list: a task and whether the row groups files (a folder transfer's
// tag row, or a folder task) or shows one file. Top-level rows are children of the model's
// root; the files of a folder transfer are children of its tag row.
class FileTransferTreeItem : public AbstractHTTPRequestTreeItem
{
public:
    enum Kind { FileRow = 0, FolderRow = 1 };

    FileTransferTreeItem(const FileTransferTask &task, int kind);

    FileTransferTask task() const { return _task; }
    void setTask(const FileTransferTask &task) { _task = task; }
    int kind() const { return _kind; }
    bool isFolderRow() const { return _kind == FolderRow; }
    int columnCount() const override { return 5; }

    // The direct child showing the task of that id; null when none does.
    FileTransferTreeItem *findTaskRow(const QString &id) const;
    FileTransferTreeItem *childRow(int index) const;
    FileTransferTreeItem *parentRow() const;
    // The tasks of the direct children, in row order (a copy: acting on them may change the rows).
    QList<FileTransferTask> childTasks() const;
    // A folder row's state follows its files: running when one of them runs, else paused.
    void takeStateFromChildren();

private:
    FileTransferTask _task;
    quint8 _kind;
};
