#pragma once

#include "FileTransferTreeModelCore.h"

#include <QStringList>

// The model behind one of the main window's three transfer lists (uploads, downloads, the
// history; see TransferListType). The rows load a second after construction and follow the
// session's transfer queue; taskFinished carries the number of file rows after every load,
// handled change and deletion.
class FileTransferTreeModelV3 : public FileTransferTreeModelCore
{
    Q_OBJECT
public:
    explicit FileTransferTreeModelV3(int listType, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;

public slots:
    void loadData();
    // The local file or folder of a history row is gone: the row says so.
    void slotFileDeleted(const QString &taskId);

signals:
    void taskFinished(int fileRowCount);

protected:
    FileTransferTreeItem *newItem(const FileTransferTask &task, int kind) const override;
    void changed(Change change) override;

private:
    QVariant displayData(FileTransferTreeItem *row, int column) const;
    QVariant nameCell(const FileTransferTreeItem *row) const;
    QVariant decoration(FileTransferTreeItem *row) const;

    QStringList _deletedTaskIds;
};
