#pragma once

#include "FileTransferTask.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class DirWalkerOnlineEdit;
class DirWatcher;
class FileTransferTaskQueue;
class QTimer;

// Sends the user's saves of cloud files opened for editing (the copies under
// ".vek/localedit" of the sync folder, each recorded in file_local_edit) back to the cloud
// folder they came from. It hears the folder watcher's reports of that hidden folder,
// collects the folders in which something changed, and 500 ms after the first change of a
// burst has DirWalkerOnlineEdit walk the recorded files on its own thread; each file whose
// content changed is uploaded through the login's transfer queue.
//
// A recorded server file is uploaded as a new version of that file: the upload names its rid
// and the version the edit was based on, so a file renamed on the server meanwhile gets the
// version (never a second file under the old name), and the server refuses (501) an edit
// whose base is no longer the newest version, overwriting nothing. Such an edit stays where
// it is, its record keeps the base, and the user is told in a tray balloon where it is; the
// same content is not offered again (a new save is). A file recorded without a rid (a new
// document) is uploaded as a new file into its folder.
//
// A file's record (checksum, time, revision) follows its upload only once that upload has
// finished: a failed upload leaves it, so the next walk tries again; a file whose upload is
// under way is not queued a second time, and a change that arrives meanwhile is walked again
// when the upload ends; changes that arrive during a walk get a walk of their own.
// Lives on the GUI thread.
class CloudFileEditHandle : public QObject
{
    Q_OBJECT
public:
    // The login's transfer queue is taken from the installed session now; without one
    // nothing is uploaded (a log line).
    CloudFileEditHandle(const QString &syncDir, QObject *parent = nullptr);
    ~CloudFileEditHandle() override;

    // Hears the watcher's reports of the online-edit folder (queued: the watcher has its own
    // thread). Each walk that starts then makes the watcher report the next save of a file
    // again, however soon it follows the save that started the walk.
    void watchFolder(DirWatcher *watcher);

    // The walker, for the tests that watch its walks; nothing else uses it.
    DirWalkerOnlineEdit *walker() const { return _walker.get(); }

protected slots:
    // name: relative to the sync folder, "\" between names, inside ".vek\localedit".
    void fileAdded(const QString &name);
    void fileModified(const QString &name);
    void addEditDir();
    void dirWalkResultSlot(const FileTransferTaskList &tasks);

private slots:
    void walkerFinished();
    void uploadFinished(const FileTransferTask &task);
    void uploadStateChanged(const FileTransferTask &task);

private:
    // An upload queued for a walk's task; its queue task id once the queue named it.
    struct PendingUpload
    {
        FileTransferTask walked;
        QString taskId;
    };

    void collectFolder(const QString &folder);
    void startWalk();
    bool hasPendingUploadIn(const QString &folder) const;
    // The pending upload the queue's task belongs to; end() when none.
    QHash<QString, PendingUpload>::iterator pendingUploadOf(const FileTransferTask &task);
    void uploadEnded(const QString &path);
    void recordUpload(FileTransferTask record, const FileTransferTask &task);
    // The server holds a newer version than the edit's base: the edit stays local.
    void keepStaleEdit(const FileTransferTask &record, const FileTransferTask &task);

    const QString _syncDir;
    QStringList _pendingDirs;
    QTimer *_editTimer = nullptr;
    std::unique_ptr<DirWalkerOnlineEdit> _walker;
    bool _walkAgain = false;
    QPointer<FileTransferTaskQueue> _queue;
    QPointer<DirWatcher> _watcher;
    QHash<QString, PendingUpload> _pendingUploads; // by local path
    QSet<QString> _changedWhilePending;            // folders
    QString _queuingPath; // the path whose upload is being handed to the queue
    // Edits the server refused for a stale base: local path → the checksum refused.
    QHash<QString, QString> _staleEdits;
};
