#pragma once

#include "FileTransferTask.h"
#include "FileTransferTaskQueue.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"

#include <QString>

// The tag of a folder transfer "photos" the list tests group files under.
inline const QString kPhotos = QStringLiteral("T1|f9|photos");

// A signed-in user's database and a transfer queue that starts nothing on its own; the rows
// are stored after the queue is made (it fails the running rows it finds).
struct Lists
{
    Lists() { sync.session().setTransferTaskQueue(&queue); }

    FileTransferTask task(const QString &name, const QString &pid = QString(), int state = FileTransferTask::Waiting,
                          int type = FileTransferTask::Upload) const
    {
        FileTransferTask task;
        task.path = sync.localPath(name);
        task.pid = pid;
        task.state = state;
        task.type = type;
        task.file_size = 1000;
        task.file_checksum = QStringLiteral("c");
        task.created = ++_created;
        task.modified = task.created;
        return task;
    }
    FileTransferTask stored(const FileTransferTask &task) const
    {
        UserDatabase().insertTransferTask(task);
        return task;
    }
    // As the queue ends a transfer: its row first, then the report.
    void leave(FileTransferTask &task, int state)
    {
        task.state = state;
        UserDatabase().updateTransferTask(task);
        emit queue.stateChanged(task);
    }

    SyncFolderFixture sync;
    FileTransferTaskQueue queue{false};
    mutable quint32 _created = 1000;
};
