#pragma once

#include "FileTransferTask.h"

#include <QTableView>

class ChatUploadModel;

// The table of the chat upload list: one row widget per row of its ChatUploadModel (time,
// pause/resume and remove, icon, name, progress, size and speed), rebuilt whenever the model
// announces its rows. Each row's widgets carry the row key as a property of their own, so any
// character (a "," of a folder name too) may be part of it.
class ChatUploadTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ChatUploadTableView(QWidget *parent = nullptr);
    ~ChatUploadTableView() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

protected slots:
    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void pauseTasks();
    void removeTasks();

private:
    ChatUploadModel *uploadModel() const;
    QWidget *newRowWidget(const FileTransferTask &task);
};
