#pragma once

#include "FileTransferActionGroupDelegate.h"

// The action cell of the main window's transfer lists: 25 px buttons.
class FileTransferTableActionGroupDelegateV3 : public FileTransferActionGroupDelegate
{
    Q_OBJECT
public:
    explicit FileTransferTableActionGroupDelegateV3(bool showFirstButton, QObject *parent = nullptr)
        : FileTransferActionGroupDelegate(TransferActionButtons::mainWindowButtons(showFirstButton), false, parent)
    {
    }
};
