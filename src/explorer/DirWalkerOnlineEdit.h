#pragma once

#include "BaseThread.h"
#include "FileTransferTask.h"

#include <QSet>
#include <QString>

class UserDatabase;

// One walk of the online-edit folders on a thread of its own: looks at every file recorded in
// file_local_edit under the folders of file_local_edit_dir and reports, with dirWalkResult,
// the ones whose content changed since their record (the task carries the new checksum and
// time). It changes no record of an existing file: the handler records a file once its
// upload has finished. Walks never overlap (one thread), so the walker keeps what it saw
// from one walk to the next.
class DirWalkerOnlineEdit : public BaseThread
{
    Q_OBJECT
public:
    explicit DirWalkerOnlineEdit(const QString &syncDir);

signals:
    void dirWalkResult(const FileTransferTaskList &tasks);

protected:
    void run() override;

private:
    // Appends the task to changed when the file's content differs from its record. False
    // when the stop flag was raised before the file was looked at.
    bool walkFile(UserDatabase &database, FileTransferTask task, FileTransferTaskList &changed);

    const QString _syncDir;
    // Recorded files missing at the last walk (walker thread only). An editor that saves by
    // renaming the original away and writing it anew leaves it missing for a moment; only a
    // file still missing at the next walk loses its record.
    QSet<QString> _missingLastWalk;
};
