#include "DirWalkerOnlineEdit.h"

#include "FileSystemHelpers.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFileInfo>

DirWalkerOnlineEdit::DirWalkerOnlineEdit(const QString &syncDir)
    : _syncDir(syncDir)
{
}

void DirWalkerOnlineEdit::run()
{
    const QString databasePath = gAppUserDatabasePathOf(_syncDir);
    // Opening a missing database would make its folder anew: a folder without one has
    // nothing recorded to walk.
    if (!QFileInfo::exists(databasePath)) {
        qWarning().noquote() << "online edit: no user database to walk:" << databasePath;
        return;
    }
    // Opened with its path on this thread: the accessor's connection belongs to the thread.
    UserDatabase database(databasePath);
    const QStringList folders = database.getFileEditDirs();
    FileTransferTaskList changed;
    for (const QString &folder : folders) {
        const QMap<QString, FileTransferTask> tasks = database.getTasksByFileDir(folder);
        for (const FileTransferTask &task : tasks) {
            if (!walkFile(database, task, changed))
                return; // stopped: a cut walk reports nothing
        }
    }
    emit dirWalkResult(changed);
}

bool DirWalkerOnlineEdit::walkFile(UserDatabase &database, FileTransferTask task, FileTransferTaskList &changed)
{
    if (isStopRequested())
        return false;
    const QFileInfo info(task.path);
    if (!info.exists()) {
        if (_missingLastWalk.remove(task.path)) {
            qDebug().noquote() << "online edit: the file is gone, its record is dropped:" << task.path;
            database.removeFileEditByFilePath(task.path);
        } else {
            _missingLastWalk.insert(task.path);
        }
        return true;
    }
    _missingLastWalk.remove(task.path);
    // Every recorded file is compared by its content, not only one whose time changed: a
    // save within the same second as the recorded time keeps the time, and the record holds
    // no size that could tell such a save apart.
    const QString checksum = QString::fromLatin1(gAppFileChecksum(task.path));
    if (checksum.isEmpty())
        return true; // not readable now: not ready, the next walk looks again
    if (checksum == task.file_checksum)
        return true; // only its time changed: nothing to upload, the record stays as it is
    task.file_checksum = checksum;
    task.modified = gAppWriteTime(info);
    changed.append(task);
    return true;
}
