#pragma once

#include "FileTransferActionGroupDelegate.h"

// The action cell of the transfer manager dialog: 20 px buttons. In the upload and download lists
// (the ones with a start/pause button) a folder row can be neither paused nor deleted from the
// dialog.
class FileTransferTableActionGroupDelegateV2 : public FileTransferActionGroupDelegate
{
    Q_OBJECT
public:
    explicit FileTransferTableActionGroupDelegateV2(bool showFirstButton, QObject *parent = nullptr)
        : FileTransferActionGroupDelegate(TransferActionButtons::dialogButtons(showFirstButton), showFirstButton,
                                          parent)
    {
    }
};
