#pragma once

#include "FileTransferTreeModelCore.h"

// The model behind one list of the transfer manager dialog (uploads, downloads or the
// history; see TransferListType). The rows load at once and follow the session's transfer
// queue; rows keep the figures the queue reports (no speed sampling) and a failed task shows
// its real progress. Instead of a row count it announces, through updateAllTakesState,
// whether some transfer still runs, so the dialog's start/pause-all button can follow.
class FileTransferTreeModelV2 : public FileTransferTreeModelCore
{
    Q_OBJECT
public:
    explicit FileTransferTreeModelV2(int listType, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;

public slots:
    // The history list: empties it after confirmation.
    void clear();

signals:
    // 1 while the queue has a running loader, else 0.
    void updateAllTakesState(int running);

protected:
    FileTransferTreeItem *newItem(const FileTransferTask &task, int kind) const override;
    void changed(Change change) override;

private:
    QVariant displayData(const FileTransferTreeItem *row, int column) const;
    QVariant folderProgress(const FileTransferTreeItem *row) const;
    // Sets the loader count seen last and announces whether some loader runs.
    void announceRunning(FileTransferTaskQueue *queue);

    int _lastLoaderCount = 0;
};
