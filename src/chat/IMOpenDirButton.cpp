/*
 * Shows a finished download of one attachment in the file manager. The download folder has to be
 * set before the download ends, because a folder's path is built from it. Watching stops at the
 * attachment's first finished or failed task; a cancelled one leaves it running.
 */
#include "IMOpenDirButton.h"

#include "ChatAttachmentInfo.h"
#include "DesktopOpener.h"
#include "FileTransferTaskQueue.h"
#include "ItemPath.h"

IMOpenDirButton::IMOpenDirButton(const QStringList &info, const QString &path, QWidget *parent)
    : QPushButton(parent)
    , _path(path)
    , _info(info)
{
    gAppSetAttachmentInfo(this, _info);
    setText(QStringLiteral("打开所在文件夹"));
    setVisible(!_path.isEmpty());
    connect(this, &QPushButton::clicked, this, &IMOpenDirButton::openFileDir);
}

IMOpenDirButton::~IMOpenDirButton() = default;

void IMOpenDirButton::setDownloadDir(const QString &dir)
{
    _downloadDir = dir;
}

void IMOpenDirButton::watchDownloads(FileTransferTaskQueue *queue)
{
    // Only one queue is followed at a time: a new one replaces the old, and null just ends the
    // watching.
    if (_queue && _queue != queue)
        disconnect(_queue, &FileTransferTaskQueue::downloadFinish, this, &IMOpenDirButton::fileDownloadFinished);
    _queue = queue;
    if (queue)
        connect(queue, &FileTransferTaskQueue::downloadFinish, this, &IMOpenDirButton::fileDownloadFinished,
                Qt::UniqueConnection);
}

void IMOpenDirButton::fileDownloadFinished(const FileTransferTask &task)
{
    if (task.type == FileTransferTask::Upload || !gAppTaskBelongsToAttachment(task, _info))
        return;
    if (task.state == FileTransferTask::Done) {
        show();
        watchDownloads(nullptr);
        // With "a|b|Photos (1)" the third part is joined to the chosen folder; with fewer than
        // three parts the task's own path is used.
        const QStringList pidParts = task.pid.split(QLatin1Char('|'));
        // A folder's file: the downloaded top folder, whose real name ("(n)" included) the
        // task carries, inside the folder the user chose.
        _path = pidParts.size() < 3 ? task.path : gAppJoinName(_downloadDir, pidParts.at(2));
    } else if (task.state == FileTransferTask::Failed) {
        hide();
        watchDownloads(nullptr);
    }
}

void IMOpenDirButton::openFileDir()
{
    if (!_path.isEmpty())
        DesktopOpener::reveal(_path, window());
}
