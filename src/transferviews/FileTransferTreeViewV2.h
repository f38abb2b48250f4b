#pragma once

#include "FileTransferTreeView.h"

// One list of the transfer manager dialog. A click on a folder row opens or closes it (not in
// the action column). The five columns fill the width: icon 60, name 177, progress the rest,
// size 67, actions 136.
class FileTransferTreeViewV2 : public FileTransferTreeView
{
    Q_OBJECT
public:
    explicit FileTransferTreeViewV2(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
};
