#pragma once

#include "AbstractHTTPRequestTableModel.h"
#include "FileTransferTask.h"

#include <QMap>
#include <QStringList>

// One row of the chat upload list: a file task, or a folder upload standing for its tasks
// (the record is then a copy of its first task with the folder's key as id and name as path).
struct ChatUploadRow
{
    FileTransferTask record;
    FileTransferTaskList members; // a folder row's tasks in the order seen; empty for a file
};

// The rows of the chat upload list, keyed by task id (files) or by the folder upload's pid.
// Sends no requests and serves no data: the view draws each row with widgets of its own, so
// every new row is announced as a reset followed by the insertion of all rows.
class ChatUploadModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    explicit ChatUploadModel(QObject *parent = nullptr);
    ~ChatUploadModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The list of an opened session: its unfinished tasks; removed keys stay.
    void resetTasks(const FileTransferTaskList &tasks);
    // A reported state change; false when it made a new row.
    bool addTask(const FileTransferTask &task);
    // Keeps a listed task's latest state and failure reason, which a row built again shows
    // (the other figures stay those of its first report).
    void noteState(const FileTransferTask &task);
    // Drops the row and records the end of its tasks: 3 records them finished; any other state
    // cancels those still live (the user removed the row) and keeps its key until they end.
    void removeTask(const QString &key, int state);

    // The row's record, or a new empty task past the end.
    FileTransferTask taskAt(const QModelIndex &index) const;
    FileTransferTask taskForKey(const QString &key) const;
    // A folder row's tasks; empty for a file row or an unknown key.
    FileTransferTaskList membersForKey(const QString &key) const;
    int taskCount() const { return _taskCount; }
    // Rows whose upload failed (a folder's: any of its files) and was not resumed since.
    int failedRowCount() const;
    // Whether a row is listed under the key (a file's task id or a folder upload's pid).
    bool hasRow(const QString &key) const { return _rows.contains(key); }
    // Keys of removed rows whose tasks have not all reported their end yet.
    QStringList removedKeys() const { return _removedKeys; }

    // Announces every row again (the view builds new row widgets).
    void announceAll();

private:
    // Runs change inside a reset, then announces the insertion of every row.
    template <typename Change>
    void changeAndAnnounce(Change change);
    void addToFolderRow(const FileTransferTask &task);
    // Records the end of a removed row's task; a live one is cancelled (the user removed it).
    void recordEnd(const QString &key, FileTransferTask task, int state);

    int _taskCount = 0;
    QStringList _removedKeys;
    QMap<QString, ChatUploadRow> _rows;
    // While a reset is announced the rows are hidden, so the insertion that follows adds them.
    bool _hidden = false;
};
