#pragma once

#include "AbstractTreeModel.h"
#include "FileTransferTask.h"
#include "FolderTransferFigures.h"

#include <QHash>
#include <QPointer>

class FileTransferTaskQueue;
class FileTransferTreeItem;
class QWidget;
class UploadLeftoverRemover;

// What the two generations of the transfer lists do differently; everything else is shared.
struct FileTransferModelConfig
{
    // A tag row built while loading, or while adding to the history, carries the folder's path
    // (one first reported by the queue never does).
    bool tagRowPath = true;
    // Rows measure their speed (at most one sample a second) instead of showing the reports'.
    bool sampleSpeed = true;
    // A failed task at 100 % shows 99 %, so it never looks done.
    bool failedShows99 = true;
    // A folder row's state follows its children (running when one of them runs, else paused),
    // and its figures are refreshed from the table whenever one of its files changes.
    bool folderStateFromChildren = true;
    // Start-all resumes every task, also the running ones.
    bool startResumesEvery = false;
    // A file leaving a running list is logged.
    bool logRemovals = true;
    // The class named in the log lines ("%1::%2(%3): " with the function and the line).
    const char *className = "FileTransferTreeModel";
};

// The rows of one transfer list (uploads, downloads or the history, see TransferListType) over
// the user's file_transfer_task table: loading, following the session's transfer queue, and
// the pause, resume, delete and clear actions. The files of one folder transfer are grouped
// under a folder row named by their tag (pid). The thin list classes make the rows, say how
// they answer data() and what they announce after each change. GUI thread only.
class FileTransferTreeModelCore : public AbstractTreeModel
{
    Q_OBJECT
public:
    FileTransferTreeModelCore(int listType, const FileTransferModelConfig &config, QObject *parent = nullptr);
    ~FileTransferTreeModelCore() override;

    int listType() const { return _listType; }
    // The signed-in session's transfer queue, neither followed nor logged; null while there is none.
    static FileTransferTaskQueue *sessionQueue();
    // The tasks hold local paths: a row's name is the last component.
    static QString fileNameOf(const QString &path);
    // Follows the signed-in session's transfer queue (again after a login or a relocation):
    // its state reports reach taskStateChanged directly, on this thread, so a row is gone as
    // soon as its cancel returns.
    void connectTaskQueue();
    // Rebuilds every row from the table.
    void loadTasks(bool reset);
    // History list: empties it after confirmation.
    void clearHistory();
    // Pauses (or starts) every file of the list; always true.
    bool allTasksPausedOrExecuteHandle(bool pause);
    int fileRowCount() const { return _fileRowCount; }
    // The file rows whose task waits or runs, kept as the rows change (a running list only).
    int activeFileRowCount() const { return _activeFileRowCount; }

    QModelIndex indexOfRow(FileTransferTreeItem *row, int column = 0) const;
    FileTransferTreeItem *rowAt(const QModelIndex &index) const;

public slots:
    void taskStateChanged(const FileTransferTask &task);
    // The pause/start button of a row.
    void firstClicked(const QModelIndex &index);
    // The delete button of a row.
    void secondClicked(const QModelIndex &index);

protected:
    // What a handled step changed; the thin classes announce it their way.
    enum class Change { Loaded, Left, Updated, Inserted, NewTagRow, HistoryAdded, Toggled, Deleted, Declined };

    virtual FileTransferTreeItem *newItem(const FileTransferTask &task, int kind) const = 0;
    virtual void changed(Change change) = 0;

    // A history row's result: a folder row's file count, else success or cancel by direction.
    static QString historyResultText(const FileTransferTreeItem *row);
    // The progress percent and the state, action and failure roles every list answers alike.
    QVariant sharedData(const FileTransferTreeItem *row, int column, int role) const;
    // The session's queue, followed from now on; null (logged with what) while there is none.
    FileTransferTaskQueue *currentQueue(const char *what);
    QWidget *parentWidget() const;
    FileTransferTreeItem *root() const;

private:
    void handleUpStateChanged(FileTransferTask task);
    void addFinishedTask(const FileTransferTask &task);
    void removeLeavingRow(const FileTransferTask &task);
    void updateTaggedRow(FileTransferTreeItem *tagRow, FileTransferTreeItem *row, const FileTransferTask &task);
    void deleteHistoryRow(FileTransferTreeItem *row);
    void deleteRunningRow(FileTransferTreeItem *row);
    void cancelRunningTask(FileTransferTaskQueue *queue, FileTransferTask task);
    void deleteServerCopyOf(const FileTransferTask &task);
    bool isListed(const FileTransferTask &task) const;

    // The stored record of a row after a report: with speed sampling, the transferred bytes,
    // the speed and its time change only when a sample is taken; the rest always follows.
    FileTransferTask sampled(const FileTransferTask &stored, FileTransferTask incoming) const;
    // A folder transfer's row, its figures read from the table (file is one of its files).
    FileTransferTreeItem *newTagRow(const FileTransferTask &file, bool withPath);
    // A file or folder row, by the task's kind.
    FileTransferTreeItem *newTaskRow(const FileTransferTask &task) const;
    // A row for a task the queue reports for the first time: counted, its speed not sampled yet.
    FileTransferTreeItem *newFollowedRow(FileTransferTask task);
    // A folder row's files, transferred bytes, size and times, from its figures and its rows.
    void refreshTagRow(FileTransferTreeItem *tagRow);
    static void showStoredFigures(FileTransferTask &tag, const FolderTransferFigures &figures);
    // A reported file of a folder that has a row here: its figures take the report.
    void noteFolderFile(const FileTransferTask &file);
    void appendRow(FileTransferTreeItem *parent, FileTransferTreeItem *row);
    void insertRowAtTop(FileTransferTreeItem *parent, FileTransferTreeItem *row);
    void removeRow(FileTransferTreeItem *row);
    void announceRow(FileTransferTreeItem *row);
    void countRemoved(int files);
    // A file row's new task, counted as active or not.
    void setFileRowTask(FileTransferTreeItem *row, const FileTransferTask &task);
    // A file row leaving a running list.
    void countLeaving(const FileTransferTreeItem *row);
    void logTask(const char *function, int line, const QString &text) const;

    int _listType;
    FileTransferModelConfig _config;
    int _fileRowCount = 0;
    int _activeFileRowCount = 0;
    // Removes what a cancelled new upload left on the server, once the server confirms it is unfinished.
    UploadLeftoverRemover *_leftovers;
    QPointer<FileTransferTaskQueue> _queue;
    // The last task that left a running list, as the queue reported it.
    FileTransferTask _lastLeft;
    // The figures of the folder transfers that have a row, by tag.
    QHash<QString, FolderTransferFigures> _folderFigures;
};
