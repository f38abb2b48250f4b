#pragma once

#include "FileTransferTreeItem.h"

// A row of the main window's transfer lists.
class FileTransferTreeItemV3 : public FileTransferTreeItem
{
public:
    using FileTransferTreeItem::FileTransferTreeItem;
};
