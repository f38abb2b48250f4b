#pragma once

#include "FileTransferTask.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ChatUploadModel;
class QTimer;
class FileTransferTaskQueue;

namespace Ui {
class ChatUpLoadWidget;
}

// The popup of the open chat's uploads: a table of one row per file and per folder upload,
// which drops rows whose uploads ended and hides itself when the list is empty, also under the
// pointer; a timed showing hides unless the pointer is over it. It follows the transfer queue
// of the current login.
class ChatUpLoadDlg : public QWidget
{
    Q_OBJECT
public:
    explicit ChatUpLoadDlg(QWidget *parent = nullptr);
    ~ChatUpLoadDlg() override;

    void resetTasks(const FileTransferTaskList &tasks);
    // False when the task made a new row.
    bool addTask(const FileTransferTask &task);
    int taskCount() const;
    ChatUploadModel *model() const { return _model; }

signals:
    void uploadFileFinishFromIM();
    // Rows went (the upload of task ended, or a row was removed) and others are left: told
    // after the list changed, so a count read then is the new one.
    void uploadEnded(const FileTransferTask &task);
    // The number of rows whose upload failed changed (see ChatUploadModel::failedRowCount).
    void failuresChanged(int failedRows);

public slots:
    void hideEx();
    // Shows the popup; with milliseconds above 0 it hides again after that time.
    void showEx(int milliseconds);
    void showEx() { showEx(0); }
    void fileTransferring(const FileTransferTask &task);
    // Leaves the queue followed so far for the current login's (direct connection, so the
    // upload button, connected first, sees each report before the popup) and rebuilds the
    // rows, whose indicators then follow the new queue after the popup.
    void followTaskQueue();

protected:
    bool event(QEvent *event) override;

private:
    void tellFailures();

    std::unique_ptr<Ui::ChatUpLoadWidget> _ui;
    QWidget *_container = nullptr; // child
    bool _underMouse = false;
    ChatUploadModel *_model = nullptr; // child
    QTimer *_hideTimer = nullptr;      // child, made at the first timed showing
    int _rowsTold = 0;                 // the rows there were when the list last told of a change
    int _failuresTold = 0;             // the failed rows last told
    QPointer<FileTransferTaskQueue> _queue;
};
