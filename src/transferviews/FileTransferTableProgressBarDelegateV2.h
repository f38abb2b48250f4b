#pragma once

#include "FileTransferProgressBarDelegate.h"

// The progress cell of the transfer manager dialog.
class FileTransferTableProgressBarDelegateV2 : public FileTransferProgressBarDelegate
{
    Q_OBJECT
public:
    using FileTransferProgressBarDelegate::FileTransferProgressBarDelegate;
};
