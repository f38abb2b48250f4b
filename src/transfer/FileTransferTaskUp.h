#pragma once

#include "FileTransferUp.h"

// An upload bound to a row of the user's transfer queue: its key is the task id.
class FileTransferTaskUp : public FileTransferUp
{
    Q_OBJECT
public:
    FileTransferTaskUp();

    // A task without an id (not yet stored) gets a fresh one on every call.
    QString key() const override;

    QString _taskId;
};
