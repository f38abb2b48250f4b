#pragma once

#include "FileTransferTreeView.h"

// One of the main window's transfer lists (uploads, downloads, the history). A click on a
// folder row opens or closes it (not in the action column, whose buttons take the click); a
// context menu asked for over the icon or name of a row is announced for the window to show.
// The five columns always fill the width: icon 60, name the rest, progress 200, size 120,
// actions 95.
class FileTransferTreeViewV3 : public FileTransferTreeView
{
    Q_OBJECT
public:
    explicit FileTransferTreeViewV3(QWidget *parent = nullptr);

    // Lays the columns out over the view's present width.
    void initHeaderSections();

signals:
    void showContextMenu(const QModelIndex &index, const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
