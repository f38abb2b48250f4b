#pragma once

#include "FileTransferDown.h"

// A download bound to a row of the user's transfer queue: its key is the task id.
class FileTransferTaskDown : public FileTransferDown
{
    Q_OBJECT
public:
    explicit FileTransferTaskDown(bool computeChecksum = true);

    QString key() const override { return _taskId; }

    QString _taskId;
};
