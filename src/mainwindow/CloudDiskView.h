#pragma once

#include "SelectedItem.h"

#include <QListView>
#include <QSet>

// The file list of the cloud-disk page: icon grid or detail rows, depending on the delegate
// the main window installs. Every selection change goes out as item records.
class CloudDiskView : public QListView
{
    Q_OBJECT
public:
    explicit CloudDiskView(QWidget *parent = nullptr);

    // The record of one row as the item commands need it; folderId comes from the folder
    // being listed.
    tag_SELECTEDITEM selectedItemFor(const QModelIndex &index) const;
    // The records of the selected rows.
    QList<tag_SELECTEDITEM> selectedRecords() const;

    // Watches the model's resets: a listing that comes again keeps the user's place in it.
    void setModel(QAbstractItemModel *model) override;

    // The folder whose items are listed, "-1" at the root of a disk; written by the main window.
    QString _currentFolderId;

signals:
    void showContextMenu(const QPoint &globalPosition);
    void selectedFileItem(const QList<tag_SELECTEDITEM> &items);
    void renameFileByF2();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

private:
    // Where the user was before the rows were replaced: the selected items and the current one
    // by id, the scroll position; taken before a reset, given back after it.
    struct Place
    {
        QSet<QString> selectedIds;
        QString currentId;
        int vertical = 0;
        int horizontal = 0;
        bool taken = false;
    };
    void rememberPlace();
    void restorePlace();

    Place _place;
};
