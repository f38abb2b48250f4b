#pragma once

#include "FileTransferProgressBarDelegate.h"

// The progress cell of the main window's transfer lists.
class FileTransferTableProgressBarDelegateV3 : public FileTransferProgressBarDelegate
{
    Q_OBJECT
public:
    using FileTransferProgressBarDelegate::FileTransferProgressBarDelegate;
};
