#pragma once

#include "FileTransferTreeItem.h"

// A row of the transfer manager dialog's lists.
class FileTransferTreeItemV2 : public FileTransferTreeItem
{
public:
    using FileTransferTreeItem::FileTransferTreeItem;
};
