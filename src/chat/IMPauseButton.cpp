#include "IMPauseButton.h"

#include "ChatAttachmentInfo.h"
#include "FileTransferTaskQueue.h"

IMPauseButton::IMPauseButton(int state, QWidget *parent)
    : QPushButton(parent)
    , _state(state)
{
    setIcon(QIcon(QStringLiteral(":/images/fileTransferManage/btn_start.png")));
    // A row's indicators live as long as the row; a new login's rows are built anew.
    if (FileTransferTaskQueue *queue = gAppChatTransferQueue("following an upload row's state"))
        connect(queue, &FileTransferTaskQueue::stateChanged, this, &IMPauseButton::fileTransferring,
                Qt::DirectConnection);
}

IMPauseButton::~IMPauseButton() = default;

void IMPauseButton::fileTransferring(const FileTransferTask &task)
{
    if (_rowKey != task.id && _rowKey != task.pid)
        return;
    _state = task.state;
    switch (task.state) {
    case FileTransferTask::Waiting:
    case FileTransferTask::Running:
        setIcon(QIcon(QStringLiteral(":/images/fileTransferManage/btn_pause.png")));
        break;
    case FileTransferTask::Paused:
    case FileTransferTask::Failed:
        setIcon(QIcon(QStringLiteral(":/images/fileTransferManage/btn_start.png")));
        break;
    default:
        // Finished or cancelled: the row is about to go.
        break;
    }
}
